// The pure parts of the window commands, and the start of a new instance with a fake as the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kivor/settings.hpp"
#include "main/bridge.hpp"
#include "main/window_control.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace kivor {
namespace {

namespace fs = std::filesystem;

// The whole text must match, case and spaces included. "sizes" and "unmaximize" contain a known
// name, so a match on a prefix or a part would let them through.
TEST(ParseWindowCtlOp, ExactNamesOnly) {
  EXPECT_EQ(parse_window_ctl_op("size"), WindowCtlOp::size);
  EXPECT_EQ(parse_window_ctl_op("close"), WindowCtlOp::close);
  EXPECT_EQ(parse_window_ctl_op("front"), WindowCtlOp::front);
  EXPECT_EQ(parse_window_ctl_op("framed"), WindowCtlOp::framed);
  EXPECT_EQ(parse_window_ctl_op("frameless"), WindowCtlOp::frameless);
  EXPECT_EQ(parse_window_ctl_op("maximize"), WindowCtlOp::maximize);
  EXPECT_EQ(parse_window_ctl_op("fullscreen"), WindowCtlOp::fullscreen);
  for (const char* other : {"Size", "SIZE", " size", "size ", "", "hide", "minimize", "unmaximize", "sizes"}) {
    EXPECT_EQ(parse_window_ctl_op(other), std::nullopt) << other;
  }
}

// A missing size takes the rule's default, and the result is then held between the rule's lower
// and upper bounds: 100 as a resize width becomes 320, 10000 becomes 7680.
TEST(BoundedSize, DefaultThenRaisedThenLowered) {
  struct Case {
    std::optional<double> given;
    SizeRule rule;
    double expected;
  };
  // The two sets of rules share defaults and upper bounds and differ in the lower ones: 100 is
  // raised to 320 for a resize but to 480 for a new window. NaN ends at the lower bound, 360, not
  // at the default of 800.
  const Case cases[] = {
      {std::nullopt, RESIZE_WIDTH, 1280},
      {std::nullopt, RESIZE_HEIGHT, 800},
      {100, RESIZE_WIDTH, 320},
      {10000, RESIZE_WIDTH, 7680},
      {100, RESIZE_HEIGHT, 240},
      {5000, RESIZE_HEIGHT, 4320},
      {640.5, RESIZE_WIDTH, 640.5},
      {-1, RESIZE_WIDTH, 320},
      {HUGE_VAL, RESIZE_HEIGHT, 4320},
      {std::nullopt, NEW_WINDOW_WIDTH, 1280},
      {std::nullopt, NEW_WINDOW_HEIGHT, 800},
      {100, NEW_WINDOW_WIDTH, 480},
      {100, NEW_WINDOW_HEIGHT, 360},
      {8000, NEW_WINDOW_WIDTH, 7680},
      {4321, NEW_WINDOW_HEIGHT, 4320},
      {std::nan(""), NEW_WINDOW_HEIGHT, 360},
  };
  for (const auto& c : cases) {
    // Exact comparison of doubles holds here because each expected value is a default, a bound or
    // the input itself, never a computed result.
    EXPECT_EQ(bounded_size(c.given, c.rule), c.expected) << (c.given ? std::to_string(*c.given) : "none");
  }
}

// Characters are dropped before the length is cut. "!!" followed by the sixty characters still
// yields 48 of them, where cutting first would leave 46. A label with nothing left falls back to
// "kivor-game".
TEST(SanitizeWindowLabel, KeepsAsciiLabelCharactersUpTo48) {
  const std::string sixty = "abcdefghij-ABCDEFGHIJ_012345678abcdefghij-ABCDEFGHIJ_0123456";
  ASSERT_EQ(sixty.size(), 60u);
  struct Case {
    std::optional<std::string> label;
    std::string expected;
  };
  // The Persian digit is dropped while the ASCII 2 beside it stays. The text with a NUL needs its
  // explicit length of 3, or it would end after "a".
  const Case cases[] = {
      {"Game 1!", "Game1"},
      {"kivor-battle-7", "kivor-battle-7"},
      {"private_x", "private_x"},
      {std::nullopt, "kivor-game"},
      {"", "kivor-game"},
      {" !?.*/", "kivor-game"},
      {"بازی", "kivor-game"},
      {"بازیgame۱2", "game2"},
      {"Ｇame", "ame"},  // a full-width letter is not ASCII
      {sixty, sixty.substr(0, 48)},
      {"!!" + sixty, sixty.substr(0, 48)},
      {std::string("a\0b", 3), "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_window_label(c.label), c.expected) << c.label.value_or("(none)");
}

// Only an absent title gets the default word; an empty one is a title in its own right.
TEST(TitleOrPlatformWord, GivenTitleEvenEmpty) {
  EXPECT_EQ(title_or_platform_word(std::nullopt), "کیوار");
  EXPECT_EQ(title_or_platform_word(""), "");
  EXPECT_EQ(title_or_platform_word("Battle 7"), "Battle 7");
}

TEST(ParsePanelHostAddress, HttpsOnThePanelHostOnly) {
  struct Case {
    std::string url;
    std::optional<AddressRefusal> refusal;
    std::string href;
  };
  const Case cases[] = {
      {"https://app.kivor.ir/app/other?x=1#f", std::nullopt, "https://app.kivor.ir/app/other?x=1#f"},
      {"https://app.kivor.ir:8443/x", std::nullopt, "https://app.kivor.ir:8443/x"},
      {"HTTPS://APP.Kivor.IR:443/a b", std::nullopt, "https://app.kivor.ir/a%20b"},
      {"https://user@app.kivor.ir/", std::nullopt, "https://user@app.kivor.ir/"},
      {"http://app.kivor.ir/x", AddressRefusal::foreign_host, ""},
      {"wss://app.kivor.ir/x", AddressRefusal::foreign_host, ""},
      {"https://other.example/x", AddressRefusal::foreign_host, ""},
      {"https://kivor.ir/x", AddressRefusal::foreign_host, ""},
      {"https://app.kivor.ir.other.example/x", AddressRefusal::foreign_host, ""},
      {"/app/vorpel", AddressRefusal::bad_address, ""},
      {"app.kivor.ir/app", AddressRefusal::bad_address, ""},
      {"", AddressRefusal::bad_address, ""},
      {"https://", AddressRefusal::bad_address, ""},
  };
  for (const auto& c : cases) {
    auto address = parse_panel_host_address(c.url);
    if (c.refusal) {
      // The ASSERT must come before error(), which may not be called on an expected that holds a
      // value.
      ASSERT_FALSE(address) << c.url;
      EXPECT_EQ(address.error(), *c.refusal) << c.url;
    } else {
      ASSERT_TRUE(address) << c.url;
      EXPECT_EQ(address->href(), c.href);
    }
  }
}

TEST(PanelWindowInitScript, PanelAddressThenBridge) {
  auto panel = casement::Url::parse(DEFAULT_PANEL_URL);
  ASSERT_TRUE(panel);
  // The address is assigned first so that it is already set when the bridge's code runs.
  EXPECT_EQ(panel_window_init_script(*panel),
            "window.__KV_PANEL_URL=\"https://app.kivor.ir/app/vorpel?standalone=1&sv=1.1.0.9\";\n" +
                std::string(BRIDGE_SCRIPT()));
}

// A new instance is started with fake-tool as the program, which records its arguments.
class OpenAppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The started program finds its log paths in the environment, so they must be set before a
    // test starts it.
    env_.set("KIVOR_FAKE_LOG", (root_ / "calls.log").string());
    env_.set("KIVOR_FAKE_STREAMS", (root_ / "streams.txt").string());
    env_.set("KIVOR_FAKE_EXIT", std::nullopt);
    env_.set("KIVOR_FAKE_SIGNAL", std::nullopt);
  }
  void TearDown() override { env_.restore(); }

  // Waits a bounded time for the detached child's line.
  std::string first_call() const {
    // After ten seconds the line is returned empty, so a child that never ran fails the caller's
    // comparison instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string line;
    while (line.empty() && std::chrono::steady_clock::now() < deadline) {
      // The file is opened afresh each round because the child may not have created it yet.
      std::ifstream file(root_ / "calls.log");
      std::getline(file, line);
      if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return line;
  }

  static std::expected<std::string, std::string> fake_program() {
    return (fs::path(KIVOR_FIXTURES_DIR) / "bin" / "fake-tool").string();
  }

  TempDir temp_{"kivor-app-window-test"};
  // Built from temp_, so it must stay declared after it: members are initialized in the order of
  // declaration.
  const fs::path root_ = temp_.path();
  ScopedEnv env_;
};

TEST_F(OpenAppWindow, StartsTheProgramWithTheSerializedAddress) {
  ASSERT_TRUE(kivor_open_app_window("HTTPS://App.Kivor.IR/app/vorpel?x=a b", fake_program));
  EXPECT_EQ(first_call(), "fake-tool [https://app.kivor.ir/app/vorpel?x=a%20b]");
  // It keeps all three of the shell's streams.
  std::ifstream streams(root_ / "streams.txt");
  std::string line;
  std::getline(streams, line);
  std::error_code error;
  std::string own;
  for (const char* descriptor : {"0", "1", "2"}) {
    if (!own.empty()) own += " ";
    // Builds the link targets of this process's descriptors 0, 1 and 2, joined by single spaces,
    // which is the form the recorded line must have. The error_code overload keeps a failed read
    // from throwing.
    own += fs::read_symlink(std::string("/proc/self/fd/") + descriptor, error).string();
  }
  EXPECT_EQ(line, own);
}

TEST_F(OpenAppWindow, RefusesBeforeLookingForTheProgram) {
  bool looked = false;
  // The locator records that it was called, which shows that the address is judged first.
  auto locate = [&]() -> std::expected<std::string, std::string> {
    looked = true;
    return fake_program();
  };
  EXPECT_EQ(kivor_open_app_window("http://app.kivor.ir/x", locate).error(), "foreign host refused");
  EXPECT_EQ(kivor_open_app_window("https://other.example/x", locate).error(), "foreign host refused");
  EXPECT_EQ(kivor_open_app_window("/app/vorpel", locate).error(), "bad address");
  EXPECT_FALSE(looked);
}

TEST_F(OpenAppWindow, PassesOnTheLocatorAndStartErrors) {
  auto lost = []() -> std::expected<std::string, std::string> { return std::unexpected("lost (os error 2)"); };
  EXPECT_EQ(kivor_open_app_window("https://app.kivor.ir/x", lost).error(), "lost (os error 2)");
  auto missing = [this]() -> std::expected<std::string, std::string> { return (root_ / "gone").string(); };
  // The path was never created, so the start fails with error 2, and the caller gets that error
  // although the child would run detached.
  EXPECT_EQ(kivor_open_app_window("https://app.kivor.ir/x", missing).error(), "No such file or directory (os error 2)");
}

TEST(RunningProgramPath, IsThisTestProgram) {
  auto path = running_program_path();
  ASSERT_TRUE(path) << path.error();
  // Only the file name is compared, since the build directory varies. Renaming the test binary
  // means changing this text.
  EXPECT_EQ(fs::path(*path).filename(), "shell_unit_tests");
}

}  // namespace
}  // namespace kivor
