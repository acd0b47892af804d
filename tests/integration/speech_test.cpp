// The speech commands called from a page, with fakes of `which` and `spd-say` on PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_programs.hpp"
#include "harness.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace kivor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::invoke;

TEST(SpeechCommands, SpeakStopAndAvailableFromThePage) {
  const TempDir temp("kivor-speech-page");
  const fs::path& root = temp.path();
  ScopedEnv env;
  FakePrograms fakes(root, env);
  fakes.put_on_path({"which", "spd-say"});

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
    auto calls = fakes.calls(expected.size());
    // The speaking children run on by themselves; their lines may come late.
    std::vector<std::string> sorted_calls = calls, sorted_expected = expected;
    std::ranges::sort(sorted_calls);
    std::ranges::sort(sorted_expected);
    EXPECT_EQ(sorted_calls, sorted_expected);
    // Its answer is kept from the first call in this process, whichever test made it.
    EXPECT_TRUE(invoke(main, "tts_available", json::object())["ok"].is_boolean());
  });
}

// A call whose only argument is a long text sends the text as the body, outside any JSON.
TEST(SpeechCommands, ALongTextArrivesWhole) {
  const TempDir temp("kivor-speech-long");
  const fs::path& root = temp.path();
  ScopedEnv env;
  FakePrograms fakes(root, env);
  fakes.put_on_path({"which", "spd-say"});
  // 40 pieces of 10 scalar values: the 400 that are spoken, then a line feed and more.
  std::string spoken;
  for (int piece = 0; piece < 40; ++piece) spoken += "\"a\\b\"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85\xf0\x9f\x98\x80";
  const std::string text = spoken + "\n" + std::string(5000, 'z');

  test::run_app([&](casement::AppHandle& app) {
    auto main = test::open_page(app, "main", "https://app.kivor.ir/app/vorpel");
    EXPECT_EQ(invoke(main, "tts_speak", {{"text", text}}), (json{{"ok", nullptr}}));
    auto calls = fakes.calls(3);
    EXPECT_NE(std::ranges::find(calls, "spd-say [-r] [0] [--] [" + spoken + "]"), calls.end()) << testing::PrintToString(calls);
  });
}

// A speech service that hangs, or a `which` that does, holds the GUI thread for a
// second at most each time; speech goes on and the window keeps answering.
TEST(SpeechCommands, AHungCancelOrProbeIsLeftBehindAfterASecond) {
  const TempDir temp("kivor-speech-hung");
  ScopedEnv env;
  FakePrograms fakes(temp.path(), env);
  fakes.put_on_path({"which", "spd-say"});
  env.set("KIVOR_FAKE_SLEEP", "5");
  struct Case {
    const char* hangs;
    json answer;
  };
  const Case cases[] = {{"spd-say [-C]", {{"ok", nullptr}}}, {"which [spd-say]", {{"error", "no tts backend"}}}};
  test::run_app([&](casement::AppHandle& app) {
    auto main = test::open_page(app, "main", "https://app.kivor.ir/app/vorpel");
    for (const Case& c : cases) {
      env.set("KIVOR_FAKE_SLEEP_ONLY", c.hangs);
      for (int round = 0; round < 2; ++round) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(invoke(main, "tts_speak", {{"text", "hi"}}), c.answer) << c.hangs;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500)) << c.hangs;
        EXPECT_EQ(test::run_script(main, "return 6 * 7;"), json(42)) << "the window answers";
      }
    }
    // Two rounds of which, cancel and speak, then two of which alone.
    const auto calls = fakes.calls(8);
    EXPECT_EQ(std::ranges::count(calls, "spd-say [-r] [0] [--] [hi]"), 2) << "speech goes on after a hung cancel";
  });
}

}  // namespace
}  // namespace kivor
