// Decoding the images that pages hand over: sizes are checked before pixels are allocated.
#include "plugins/image_data.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace casement::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t crc32_of(const Bytes& data, std::size_t from) {
  std::uint32_t crc = 0xffffffff;
  for (std::size_t i = from; i < data.size(); ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// The signature and a header of a PNG that claims these sides, and no pixels at all.
Bytes png_header(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  put_u32(png, 13);
  const std::size_t chunk = png.size();
  for (char c : std::string("IHDR")) png.push_back(static_cast<std::uint8_t>(c));
  put_u32(png, width);
  put_u32(png, height);
  for (std::uint8_t field : {8, 2, 0, 0, 0}) png.push_back(field);  // 8-bit RGB
  put_u32(png, crc32_of(png, chunk));
  // The start of the pixel data, where the loader first knows the size.
  put_u32(png, 2);
  const std::size_t data = png.size();
  for (std::uint8_t byte : std::initializer_list<std::uint8_t>{'I', 'D', 'A', 'T', 0x78, 0x9c}) png.push_back(byte);
  put_u32(png, crc32_of(png, data));
  return png;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes svg_of(int width, int height) {
  return text_bytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\"><rect width=\"100%\" height=\"100%\" fill=\"#ff0000\"/></svg>");
}

// Three by two opaque pixels with no alpha channel, as PNG.
Bytes small_png() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
  gdk_pixbuf_fill(pixbuf, 0x10203000);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  Bytes png(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

// A page's budget with `available` bytes left in it, which remembers what it was asked for.
struct Room {
  explicit Room(std::uint64_t available = PAGE_RESOURCE_BUDGET) {
    table.page_changed(page);
    if (available < PAGE_RESOURCE_BUDGET) taken = *table.claim(page, PAGE_RESOURCE_BUDGET - available);
  }

  PixelRoom as_room() {
    return [this](std::uint64_t bytes) {
      asked.push_back(bytes);
      return table.claim(page, bytes);
    };
  }

  ResourceTable table;
  PageId page{1, 1};
  Claim taken;
  std::vector<std::uint64_t> asked;
};

const std::string NO_ROOM =
    "the page's resources would take more than " + std::to_string(PAGE_RESOURCE_BUDGET) + " bytes";
const std::string TOO_LARGE = "the image is too large: 16000x16000 pixels, at most 67108864";

TEST(ImageDecoding, RefusesTooManyPixelsBeforeAskingForRoom) {
  struct Case {
    const char* what;
    Bytes encoded;
  };
  const Case cases[] = {
      {"png", png_header(16000, 16000)},
      {"svg", svg_of(16000, 16000)},
  };
  for (const auto& c : cases) {
    Room room;
    auto decoded = decode_image(c.encoded, room.as_room());
    ASSERT_FALSE(decoded.has_value()) << c.what;
    EXPECT_EQ(decoded.error(), TOO_LARGE) << c.what;
    EXPECT_TRUE(room.asked.empty()) << c.what;
  }
  EXPECT_EQ(image_from_rgba({}, 16000, 16000, Room().as_room()).error(), TOO_LARGE);
}

TEST(ImageDecoding, AsksForTheRoomOfThePixelsAndTakesNoImageWithoutIt) {
  Room granted;
  auto decoded = decode_image(small_png(), granted.as_room());
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(granted.asked, std::vector<std::uint64_t>{3 * 2 * 4});
  const auto& image = *decoded->image;
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.held_bytes(), 24u);
  EXPECT_EQ(Bytes(image.rgba.begin(), image.rgba.begin() + 4), (Bytes{0x10, 0x20, 0x30, 0xff}));  // made opaque

  EXPECT_EQ(decoded->claim.bytes(), 24u);

  Room full(23);
  EXPECT_EQ(decode_image(small_png(), full.as_room()).error(), NO_ROOM);
  EXPECT_EQ(decode_image(svg_of(3, 2), full.as_room()).error(), NO_ROOM);
  EXPECT_EQ(image_from_rgba(Bytes(24), 3, 2, full.as_room()).error(), NO_ROOM);
  EXPECT_EQ(full.asked, (std::vector<std::uint64_t>{24, 24, 24}));
  EXPECT_TRUE(image_from_rgba(Bytes(24), 3, 2, granted.as_room()).has_value());
}

TEST(ImageDecoding, ChecksTheSizeOfAFileAsOfBytes) {
  TempDir folder;
  const auto path = folder.path() / "bomb.png";
  const Bytes png = png_header(16000, 16000);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  Room room;
  EXPECT_EQ(read_image_file(path.string(), room.as_room()).error(), TOO_LARGE);
  EXPECT_TRUE(room.asked.empty());
}

TEST(ImageFitting, KeepsASmallImageAndScalesALargeOneDown) {
  auto small = std::make_shared<ImageResource>(10, 10, Bytes(10 * 10 * 4, 7));
  EXPECT_EQ(fitted_within(small, 64), small);
  auto wide = std::make_shared<ImageResource>(200, 100, Bytes(200 * 100 * 4, 200));
  auto fitted = fitted_within(wide, 64);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->width, 64);
  EXPECT_EQ(fitted->height, 32);
  EXPECT_EQ(fitted->rgba, Bytes(64 * 32 * 4, 200));
}

}  // namespace
}  // namespace casement::detail
