// The engine command bodies against fakes of the engine, pkexec and systemctl.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "remote/remote_engine.hpp"
#include "support.hpp"

namespace kivor {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

class RdCommands : public testing::RemoteSandbox {
 protected:
  void SetUp() override {
    RemoteSandbox::SetUp();
    put_fakes_on_path();
  }
};

// Every way a command can end, as one value to compare.
json outcome(const std::expected<json, std::string>& answer) {
  return answer ? json{{"value", *answer}} : json{{"error", answer.error()}};
}
json outcome(const std::expected<void, std::string>& answer) {
  return answer ? json{{"value", nullptr}} : json{{"error", answer.error()}};
}

// Where the test's own standard input, output and error lead, as the fakes write it.
std::string shell_streams() {
  return fs::read_symlink("/proc/self/fd/0").string() + " " + fs::read_symlink("/proc/self/fd/1").string() +
         " " + fs::read_symlink("/proc/self/fd/2").string();
}

json all_four(const RdSetup& setup) {
  return {outcome(kivor_rd_info(setup)), outcome(kivor_rd_set_password(setup, "a good password")),
          outcome(kivor_rd_new_password(setup)), outcome(kivor_rd_start(setup))};
}

TEST_F(RdCommands, AClosedGateAnswersEveryCommandAndStartsNothing) {
  install_engine(engine_location(0));
  RdSetup closed = open_setup();
  closed.remote_desktop_build = false;
  const json refused = {{"error", "not the remote-desktop app"}};
  EXPECT_EQ(all_four(closed), json({refused, refused, refused, refused}));
  // Even a password that breaks the rules gets the gate's answer.
  EXPECT_EQ(outcome(kivor_rd_set_password(closed, "short")), refused);
  EXPECT_TRUE(fake_calls().empty());
}

TEST_F(RdCommands, TheShellsOwnSetupInTheVorpelBuildRefusesEverything) {
  if (is_remote_desktop_build()) GTEST_SKIP() << "built for the remote-desktop panel";
  const json refused = {{"error", "not the remote-desktop app"}};
  EXPECT_EQ(all_four(shell_rd_setup()), json({refused, refused, refused, refused}));
  EXPECT_TRUE(fake_calls().empty());
}

TEST_F(RdCommands, WithoutAnEngineOnlyStartStillRuns) {
  const json expected = {{{"value", {{"installed", false}}}},
                         {{"error", "engine not installed"}},
                         {{"error", "engine not installed"}},
                         {{"value", nullptr}}};
  EXPECT_EQ(all_four(open_setup()), expected);
  EXPECT_EQ(fake_calls(),
            std::vector<std::string>{"systemctl [--user] [start] [kivor-remote-desktop.service]"});
  EXPECT_EQ(kivor_rd_info(open_setup())->dump(), R"({"installed":false})");
}

TEST_F(RdCommands, InfoRunsTheEngineWithItsFolderAsAppdirAndReadsOnlyStandardOutput) {
  const fs::path engine = install_engine(engine_location(1));
  engine_prints(
      "Kivor remote desktop engine\n{\"service\":true,\"id\":\"481 220 907\",\"version\":\"3.2\"}\n");
  environment_.set("KIVOR_FAKE_EXIT", "3");  // the exit status does not matter
  auto info = kivor_rd_info(open_setup());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->dump(), R"({"id":"481 220 907","installed":true,"service":true,"version":"3.2"})");
  EXPECT_EQ(fake_calls(), std::vector<std::string>{"kivorremotedesktop [--kivor-info] APPDIR=" +
                                                   engine.parent_path().string()});
  const std::string streams = fake_streams();
  EXPECT_TRUE(streams.starts_with("/dev/null pipe:")) << streams;
  EXPECT_NE(streams.find(" pipe:", streams.find("pipe:") + 1), std::string::npos) << streams;
}

TEST_F(RdCommands, InfoReplacesInvalidUtf8AndTrimsUnicodeSpace) {
  install_engine(engine_location(0));
  engine_prints("\u00A0\n{\"service\":true,\"id\":\"a\377b\"}\u2003\n");  // \377: a lone 0xFF byte
  auto info = kivor_rd_info(open_setup());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["id"], "a\uFFFDb");
}

TEST_F(RdCommands, NewPasswordRunsTheEngineAndDiscardsWhatItPrints) {
  const fs::path engine = install_engine(engine_location(2));
  engine_prints("new password: 8f3k-22ma\n");
  environment_.set("KIVOR_FAKE_EXIT", "1");
  EXPECT_EQ(outcome(kivor_rd_new_password(open_setup())), json({{"value", nullptr}}));
  EXPECT_EQ(fake_calls(), std::vector<std::string>{"kivorremotedesktop [--kivor-new-password] APPDIR=" +
                                                   engine.parent_path().string()});
}

TEST_F(RdCommands, AnEngineThatCannotBeStartedAnswersTheOsError) {
  const fs::path engine = engine_location(0);
  fs::create_directories(engine.parent_path());
  testing::write_file(engine, "#!/bin/sh\n");  // a regular file, but not executable
  const json denied = {{"error", "Permission denied (os error 13)"}};
  EXPECT_EQ(outcome(kivor_rd_info(open_setup())), denied);
  EXPECT_EQ(outcome(kivor_rd_new_password(open_setup())), denied);
}

TEST_F(RdCommands, SetPasswordRunsTheEngineThroughPkexecWithInheritedStreams) {
  const fs::path engine = install_engine(engine_location(0));
  install_engine(engine_location(2));
  const std::string password = "ob7-zq;$HOME ü";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const std::string own_streams = shell_streams();
  auto done = kivor_rd_set_password(open_setup(), password);
  const std::string printed =
      ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(printed.find(password), std::string::npos) << "the password was printed";
  EXPECT_EQ(fake_calls(),
            std::vector<std::string>{"pkexec [" + engine.string() + "] [--password] [" + password + "]"});
  EXPECT_EQ(fake_streams(), own_streams);
}

TEST_F(RdCommands, SetPasswordSucceedsWhateverPkexecEndsWith) {
  install_engine(engine_location(0));
  for (const char* exit_code : {"126", "127", "1"}) {  // refused, dismissed, the engine failed
    environment_.set("KIVOR_FAKE_EXIT", exit_code);
    EXPECT_TRUE(kivor_rd_set_password(open_setup(), "good enough")) << exit_code;
  }
  environment_.set("KIVOR_FAKE_EXIT", std::nullopt);
  environment_.set("KIVOR_FAKE_SIGNAL", "TERM");
  EXPECT_TRUE(kivor_rd_set_password(open_setup(), "good enough"));
  EXPECT_EQ(fake_calls().size(), 4u);
}

TEST_F(RdCommands, SetPasswordChecksTheRulesBeforeLookingForTheEngine) {
  struct Case {
    std::string password;
    bool engine_present;
    std::string expected;
  };
  const Case cases[] = {
      {"seven77", true, "bad password"},
      {"seven77", false, "bad password"},
      {std::string(129, 'x'), true, "bad password"},
      {"it's a secret", true, "bad password"},
      {"say \"hello\"", false, "bad password"},
      {"eight888", false, "engine not installed"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "shell");
    if (c.engine_present) install_engine(engine_location(0));
    auto done = kivor_rd_set_password(open_setup(), c.password);
    ASSERT_FALSE(done) << c.password;
    EXPECT_EQ(done.error(), c.expected) << c.password;
  }
  EXPECT_TRUE(fake_calls().empty());
}

TEST_F(RdCommands, StartRunsTheUserServiceWithInheritedStreamsWhateverItEndsWith) {
  environment_.set("KIVOR_FAKE_EXIT", "5");
  EXPECT_EQ(outcome(kivor_rd_start(open_setup())), json({{"value", nullptr}}));
  EXPECT_EQ(fake_calls(),
            std::vector<std::string>{"systemctl [--user] [start] [kivor-remote-desktop.service]"});
  EXPECT_EQ(fake_streams(), shell_streams());
}

TEST_F(RdCommands, MissingPkexecOrSystemctlAnswerTheOsError) {
  install_engine(engine_location(0));
  empty_path();
  const json missing = {{"error", "No such file or directory (os error 2)"}};
  EXPECT_EQ(outcome(kivor_rd_set_password(open_setup(), "good enough")), missing);
  EXPECT_EQ(outcome(kivor_rd_start(open_setup())), missing);
}

TEST_F(RdCommands, APasswordWithANulByteIsRefusedBeforeAnythingRuns) {
  install_engine(engine_location(0));
  auto done = kivor_rd_set_password(open_setup(), std::string("password\0tail", 13));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "process argument holds a NUL byte");
  EXPECT_TRUE(fake_calls().empty());
}

}  // namespace
}  // namespace kivor
