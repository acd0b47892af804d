// The speech commands against fakes of `which` and `spd-say` on PATH.
#include "main/speech.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_programs.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace kivor {
namespace {

namespace fs = std::filesystem;

TEST(SpeechRateValue, ClampsRoundsAndDefaults) {
  struct Case {
    std::optional<float> rate;
    std::int32_t expected;
  };
  const Case cases[] = {
      {std::nullopt, 0}, {1.0f, 0},   {1.125f, 13}, {0.875f, -13}, {0.5f, -50},    {0.0f, -90},
      {-3.0f, -90},      {0.1f, -90}, {2.0f, 100},  {7.5f, 100},   {3.4e38f, 100}, {HUGE_VALF, 100},
      {-HUGE_VALF, -90}, {1.004f, 0}, {1.006f, 1},  {1.5f, 50},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speech_rate_value(c.rate), c.expected) << (c.rate ? std::to_string(*c.rate) : "none");
  }
}

TEST(SpeakArguments, LanguageBeforeTheFirstSeparator) {
  struct Case {
    std::optional<std::string> lang;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"fa-IR", {"-r", "0", "-l", "fa", "--", "hi"}}, {"en_US", {"-r", "0", "-l", "en", "--", "hi"}},
      {"de", {"-r", "0", "-l", "de", "--", "hi"}},    {"zh-Hant_TW", {"-r", "0", "-l", "zh", "--", "hi"}},
      {"", {"-r", "0", "-l", "", "--", "hi"}},        {"-x", {"-r", "0", "-l", "", "--", "hi"}},
      {"_x", {"-r", "0", "-l", "", "--", "hi"}},      {std::nullopt, {"-r", "0", "--", "hi"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(speak_arguments("hi", c.lang, std::nullopt), c.expected) << c.lang.value_or("(none)");
  EXPECT_EQ(speak_arguments(" -r 9 ", std::nullopt, 0.5f), (std::vector<std::string>{"-r", "-50", "--", " -r 9 "}));
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(FirstCharacters, CountsUnicodeScalarValues) {
  struct Case {
    std::string text;
    std::size_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"", 400, ""},
      {"abc", 2, "ab"},
      {"سلام", 3, "سلا"},
      {"a😀b", 2, "a😀"},
      {repeated("x", 401), 400, repeated("x", 400)},
      {repeated("س", 400), 400, repeated("س", 400)},
      {repeated("س", 401), 400, repeated("س", 400)},
  };
  for (const auto& c : cases) EXPECT_EQ(first_characters(c.text, c.count), c.expected) << c.text.substr(0, 20);
}

// Fakes of `which` and `spd-say` before the system's folders on PATH.
class SpeechWithFakes : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes_.emplace(root_, env_);
  }
  void TearDown() override {
    fakes_.reset();
    env_.restore();
  }

  void put_fakes(const std::vector<std::string>& names) { fakes_->put_on_path(names); }
  std::vector<std::string> calls(std::size_t count = 0) const { return fakes_->calls(count); }
  std::string last_streams() const { return fakes_->last_streams(); }

  // Where a stream of this process leads, as the fakes write it.
  static std::string own_stream(int descriptor) {
    std::error_code error;
    auto target = fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
    return error ? "(closed)" : target.string();
  }

  TempDir temp_{"kivor-speech-test"};
  const fs::path root_ = temp_.path();
  ScopedEnv env_;
  std::optional<FakePrograms> fakes_;
};

using Calls = std::vector<std::string>;

TEST_F(SpeechWithFakes, ProbeAsksWhichAndReadsOnlyItsExitStatus) {
  put_fakes({"which"});
  EXPECT_EQ(probe_speech_backend(), "spd-say");
  EXPECT_EQ(calls(), (Calls{"which [spd-say]"}));
  EXPECT_EQ(last_streams(), own_stream(0) + " /dev/null /dev/null");

  env_.set("KIVOR_FAKE_EXIT", "1");
  EXPECT_EQ(probe_speech_backend(), std::nullopt);
  env_.set("KIVOR_FAKE_EXIT", std::nullopt);
  env_.set("KIVOR_FAKE_SIGNAL", "TERM");
  EXPECT_EQ(probe_speech_backend(), std::nullopt);
}

TEST_F(SpeechWithFakes, TheSystemWhichFindsTheProgramOnPath) {
  put_fakes({"spd-say"});
  EXPECT_EQ(probe_speech_backend(), "spd-say");
  EXPECT_TRUE(tts_speak("hi", "fa-IR", 1.125f));
  EXPECT_EQ(calls(2), (Calls{"spd-say [-C]", "spd-say [-r] [13] [-l] [fa] [--] [hi]"}));
}

TEST_F(SpeechWithFakes, WithoutWhichThereIsNoBackend) {
  fakes_->empty_path();
  EXPECT_EQ(probe_speech_backend(), std::nullopt);
  EXPECT_EQ(tts_speak("", std::nullopt, std::nullopt).error(), "no tts backend");
  tts_stop();
}

TEST_F(SpeechWithFakes, SpeakCancelsThenHandsOverTheTextAfterTheOptions) {
  put_fakes({"which", "spd-say"});
  EXPECT_TRUE(tts_speak("  -r 100 سلام  ", std::nullopt, std::nullopt));
  EXPECT_EQ(calls(3), (Calls{"which [spd-say]", "spd-say [-C]", "spd-say [-r] [0] [--] [  -r 100 سلام  ]"}));
  // The speaking child keeps the shell's input only.
  EXPECT_EQ(last_streams(), own_stream(0) + " /dev/null /dev/null");
}

TEST_F(SpeechWithFakes, SpeaksAtMostFourHundredCharacters) {
  put_fakes({"which", "spd-say"});
  ASSERT_TRUE(tts_speak(repeated("a", 401), "en", 0.5f));
  ASSERT_EQ(calls(3).size(), 3u);  // the speaking child is not waited for: let it log first
  ASSERT_TRUE(tts_speak(repeated("ب", 400), "fa", 0.0f));
  EXPECT_EQ(calls(6), (Calls{"which [spd-say]", "spd-say [-C]",
                             "spd-say [-r] [-50] [-l] [en] [--] [" + repeated("a", 400) + "]", "which [spd-say]",
                             "spd-say [-C]", "spd-say [-r] [-90] [-l] [fa] [--] [" + repeated("ب", 400) + "]"}));
}

TEST_F(SpeechWithFakes, BlankTextStartsNothingAfterTheProbe) {
  put_fakes({"which", "spd-say"});
  EXPECT_TRUE(tts_speak(" \t\r\n\u3000\u00a0\u2028", "fa", 1.0f));
  EXPECT_TRUE(tts_speak("", std::nullopt, std::nullopt));
  EXPECT_EQ(calls(), (Calls{"which [spd-say]", "which [spd-say]"}));
}

TEST_F(SpeechWithFakes, NoBackendIsRefusedBeforeTheTextIsLookedAt) {
  put_fakes({"which", "spd-say"});
  env_.set("KIVOR_FAKE_EXIT", "1");
  EXPECT_EQ(tts_speak("", std::nullopt, std::nullopt).error(), "no tts backend");
  EXPECT_EQ(tts_speak("hi", "fa", 1.0f).error(), "no tts backend");
  tts_stop();
  EXPECT_EQ(calls(), (Calls{"which [spd-say]", "which [spd-say]", "which [spd-say]"}));
}

TEST_F(SpeechWithFakes, AnArgumentNoProcessCanCarryIsRefusedWithTheStartError) {
  put_fakes({"which", "spd-say"});
  EXPECT_EQ(tts_speak("hi", std::string("fa\0x", 4), 1.0f).error(), "process argument holds a NUL byte");
  EXPECT_EQ(tts_speak(std::string("a\0b", 3), std::nullopt, 1.0f).error(), "process argument holds a NUL byte");
}

TEST_F(SpeechWithFakes, StopCancelsOnlyWithABackend) {
  put_fakes({"which", "spd-say"});
  tts_stop();
  EXPECT_EQ(calls(), (Calls{"which [spd-say]", "spd-say [-C]"}));
  EXPECT_EQ(last_streams(), own_stream(0) + " " + own_stream(1) + " " + own_stream(2));
}

// The only test of this program that asks tts_available: its memory lives as long as the process.
TEST_F(SpeechWithFakes, AvailableKeepsItsFirstAnswerWhileSpeakFollowsTheBackend) {
  put_fakes({"which", "spd-say"});
  EXPECT_TRUE(tts_available());
  env_.set("KIVOR_FAKE_EXIT", "1");  // from now on `which` finds nothing
  EXPECT_TRUE(tts_available());
  EXPECT_EQ(tts_speak("hi", std::nullopt, std::nullopt).error(), "no tts backend");
  EXPECT_EQ(calls(), (Calls{"which [spd-say]", "which [spd-say]"}));
}

}  // namespace
}  // namespace kivor
