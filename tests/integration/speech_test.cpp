// The speech commands called from a page, with fakes of `which` and `spd-say` on PATH.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.hpp"
#include "scoped_env.hpp"

namespace kivor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::invoke;

// The fakes' log; waits a bounded time until `count` lines are there.
std::vector<std::string> logged(const fs::path& log, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    std::vector<std::string> lines;
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(SpeechCommands, SpeakStopAndAvailableFromThePage) {
  std::string pattern = (fs::temp_directory_path() / "kivor-speech-page-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "bin");
  for (const char* name : {"which", "spd-say"}) {
    fs::create_symlink(fs::path(KIVOR_FIXTURES_DIR) / "bin" / "fake-tool", root / "bin" / name);
  }
  const fs::path log = root / "calls.log";
  ScopedEnv env;
  env.set("PATH", (root / "bin").string() + ":/usr/bin:/bin");
  env.set("KIVOR_FAKE_LOG", log.string());
  env.set("KIVOR_FAKE_STREAMS", std::nullopt);
  env.set("KIVOR_FAKE_EXIT", std::nullopt);
  env.set("KIVOR_FAKE_SIGNAL", std::nullopt);

  test::run_app([&](casement::AppHandle& app) {
    auto main = test::open_window(app, "main", "https://app.kivor.ir/app/vorpel");
    ASSERT_TRUE(test::wait_for_page(main, "https://app.kivor.ir/app/vorpel"));
    const json answered_null = {{"ok", nullptr}};
    EXPECT_EQ(invoke(main, "tts_speak", {{"text", " -سلام "}, {"lang", "fa-IR"}, {"rate", 1.125}}), answered_null);
    EXPECT_EQ(invoke(main, "tts_speak", {{"text", "hi"}, {"lang", nullptr}, {"rate", nullptr}}), answered_null);
    EXPECT_EQ(invoke(main, "tts_speak", {{"text", " \n\t "}}), answered_null);
    EXPECT_EQ(invoke(main, "tts_stop", json::object()), answered_null);
    EXPECT_EQ(
        invoke(main, "tts_speak", {{"lang", "fa"}}),
        (json{{"error", "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"}}));
    const std::vector<std::string> expected = {
        "which [spd-say]", "spd-say [-C]", "spd-say [-r] [13] [-l] [fa] [--] [ -سلام ]",
        "which [spd-say]", "spd-say [-C]", "spd-say [-r] [0] [--] [hi]",
        "which [spd-say]",  // blank text: nothing is cancelled or spoken
        "which [spd-say]", "spd-say [-C]",
    };
    auto calls = logged(log, expected.size());
    // The speaking children run on by themselves; their lines may come late.
    std::vector<std::string> sorted_calls = calls, sorted_expected = expected;
    std::ranges::sort(sorted_calls);
    std::ranges::sort(sorted_expected);
    EXPECT_EQ(sorted_calls, sorted_expected);
    // Its answer is kept from the first call in this process, whichever test made it.
    EXPECT_TRUE(invoke(main, "tts_available", json::object())["ok"].is_boolean());
  });
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace kivor
