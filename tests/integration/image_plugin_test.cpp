// The image and resources plugins, called from pages.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.hpp"

namespace kivor {
namespace {

using nlohmann::json;
using test::answered;
using test::invoke;
using test::invoke_script;
using test::refused;
using test::run_app;

const std::string PAGE = "https://app.kivor.ir/images";

// Two pixels: opaque red, half-transparent blue.
const std::vector<int> PIXELS = {255, 0, 0, 255, 0, 0, 255, 128};

std::vector<std::uint8_t> png_of_pixels() {
  std::vector<guchar> data(PIXELS.begin(), PIXELS.end());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(data.data(), GDK_COLORSPACE_RGB, TRUE, 8, 2, 1, 8, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  std::vector<std::uint8_t> png(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

casement::Window open_page(casement::AppHandle& app) { return test::open_page(app, "main", PAGE); }

// The answer's resource id; fails the test when the call was refused.
json rid_of(const json& answer) {
  EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_number_unsigned()) << answer.dump();
  return answer.value("ok", json());
}

// A PNG file and a file that is no image, in the test's own folder.
class ImagePlugin : public test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    png_path_ = root_ / "tmp" / "pixels.png";
    text_path_ = root_ / "tmp" / "notes.txt";
    const auto png = png_of_pixels();
    std::ofstream(png_path_, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    std::ofstream(text_path_) << "not a picture\n";
  }

  std::filesystem::path png_path_, text_path_;
};

TEST_F(ImagePlugin, PixelsBytesAndFilesBecomeImagesThatReadBack) {
  run_app([this](casement::AppHandle& app) {
    auto main = open_page(app);
    const json pixels = PIXELS;
    const json png = png_of_pixels();
    const json made[] = {
        rid_of(invoke(main, "plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}})),
        rid_of(invoke(main, "plugin:image|from_bytes", {{"bytes", png}})),
        rid_of(invoke_script(main, "plugin:image|from_bytes", "new Uint8Array(" + png.dump() + ")")),
        rid_of(invoke(main, "plugin:image|from_path", {{"path", png_path_.string()}})),
    };
    for (const auto& rid : made) {
      EXPECT_EQ(invoke(main, "plugin:image|size", {{"rid", rid}}), answered({{"width", 2}, {"height", 1}}));
      EXPECT_EQ(invoke(main, "plugin:image|rgba", {{"rid", rid}}), answered(pixels));
    }
    EXPECT_EQ(invoke(main, "plugin:resources|close", {{"rid", made[0]}}), answered(nullptr));
    const std::string unknown = "unknown resource id " + made[0].dump();
    EXPECT_EQ(invoke(main, "plugin:image|size", {{"rid", made[0]}}), refused(unknown));
    EXPECT_EQ(invoke(main, "plugin:image|rgba", {{"rid", made[0]}}), refused(unknown));
    EXPECT_EQ(invoke(main, "plugin:resources|close", {{"rid", made[0]}}), refused(unknown));
    EXPECT_EQ(invoke(main, "plugin:image|size", {{"rid", made[1]}}), answered({{"width", 2}, {"height", 1}}));
  });
}

TEST_F(ImagePlugin, BadInputIsRefusedWithItsReason) {
  run_app([this](casement::AppHandle& app) {
    auto main = open_page(app);
    struct Case {
      std::string command, args;
      json expected;
    };
    const Case cases[] = {
        {"new", "{rgba: [1, 2, 3], width: 1, height: 1}",
         refused("the RGBA data holds 3 bytes, but a 1x1 image needs 4")},
        {"new", "{rgba: [1, 2, 3, 256], width: 1, height: 1}",
         refused("invalid args `rgba` for command `plugin:image|new`: expected an array of numbers from 0 to "
                 "255")},
        {"new", "{rgba: new Uint8Array(4), width: 1, height: 1}",  // a typed array in JSON is an object
         refused("invalid args `rgba` for command `plugin:image|new`: expected an array of numbers from 0 to "
                 "255")},
        {"new", "{rgba: [], width: 0, height: 5}", refused("an image is at least one pixel wide and high")},
        {"new", "{rgba: [1, 2, 3, 4], width: -1, height: 1}",
         refused("invalid args `width` for command `plugin:image|new`: expected a whole number from 0 to "
                 "536870911")},
        {"new", "{rgba: [1, 2, 3, 4], width: 1}",
         refused("invalid args `height` for command `plugin:image|new`: missing required key height")},
        {"from_bytes", "{bytes: [1, 2, 3]}",
         refused("cannot decode the image: Unrecognized image file format")},
        {"from_bytes", "new Uint8Array(0)",
         refused("cannot decode the image: Unrecognized image file format")},
        {"from_bytes", "{bytes: 'iVBORw0KGgo='}",
         refused("invalid args `bytes` for command `plugin:image|from_bytes`: expected an array of numbers "
                 "from 0 to "
                 "255")},
        {"from_path", "{path: '/nonexistent/picture.png'}",
         refused("No such file or directory (os error 2)")},
        {"from_path", "{path: '/dev/zero'}", refused("`/dev/zero` is not a regular file")},
        {"from_path", "{path: " + json(text_path_.string()).dump() + "}",
         refused("cannot decode the image: Unrecognized image file format")},
        {"size", "{rid: 4000000000}", refused("unknown resource id 4000000000")},
        {"rgba", "{rid: 'one'}",
         refused("invalid args `rid` for command `plugin:image|rgba`: expected a whole number from 0 to "
                 "4294967295")},
        {"crop", "{}", refused("Command plugin:image|crop not allowed by ACL")},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(invoke_script(main, "plugin:image|" + c.command, c.args), c.expected)
          << c.command << " " << c.args;
    }
  });
}

}  // namespace
}  // namespace kivor
