#include "support/process.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "support.hpp"

namespace kivor {
namespace {
namespace fs = std::filesystem;

class Processes : public testing::SandboxTest {};

TEST_F(Processes, WaitGivesTheExitCode) {
  auto pid = start_process("sh", {"-c", "exit 7"});
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_EQ(wait_for_process(*pid), 7);
}

TEST_F(Processes, WaitGivesMinusOneForAChildEndedByASignal) {
  put_fakes_on_path({"pkexec"});
  environment_.set("KIVOR_FAKE_SIGNAL", "TERM");
  auto pid = start_process("pkexec", {});
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_EQ(wait_for_process(*pid), -1);
}

TEST_F(Processes, ArgumentsArriveAsGivenWithoutAShell) {
  put_fakes_on_path({"xdg-open"});
  auto pid = start_process("xdg-open", {"two words", "$HOME", "; rm -rf /", "", "-"});
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_EQ(wait_for_process(*pid), 0);
  EXPECT_EQ(fake_calls(), std::vector<std::string>{"xdg-open [two words] [$HOME] [; rm -rf /] [] [-]"});
}

TEST_F(Processes, AProgramWithASlashIsStartedByItsPathNotFromPath) {
  put_fakes_on_path({"tool"});
  fs::create_directories(root_ / "here");
  fs::copy_file(testing::fake_tool(), root_ / "here" / "tool");
  auto pid = start_process((root_ / "here" / "tool").string(), {"by-path"});
  ASSERT_TRUE(pid);
  EXPECT_EQ(wait_for_process(*pid), 0);
  EXPECT_EQ(fake_calls(), std::vector<std::string>{"tool [by-path]"});
}

TEST_F(Processes, AMissingProgramGivesTheOsErrorOfTheStart) {
  empty_path();
  auto pid = start_process("xdg-open", {"x"});
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), "No such file or directory (os error 2)");
  auto by_path = start_process((root_ / "not-there").string(), {});
  ASSERT_FALSE(by_path);
  EXPECT_EQ(by_path.error(), "No such file or directory (os error 2)");
}

TEST_F(Processes, AFileWithoutExecuteBitsCannotBeStarted) {
  testing::write_file(root_ / "plain", "#!/bin/sh\n");
  auto pid = start_process((root_ / "plain").string(), {});
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), "Permission denied (os error 13)");
}

TEST_F(Processes, AnArgumentWithANulByteIsRefused) {
  put_fakes_on_path({"spd-say"});
  auto pid = start_process("spd-say", {"--", std::string("a\0b", 3)});
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), "process argument holds a NUL byte");
  EXPECT_TRUE(fake_calls().empty());
}

TEST_F(Processes, StreamsAreInheritedOrTheNullDevice) {
  put_fakes_on_path({"spd-say"});
  std::string own_output = fs::read_symlink("/proc/self/fd/1").string();
  auto pid = start_process(
      "spd-say", {},
      {.standard_output = ChildStream::null_device, .standard_error = ChildStream::null_device});
  ASSERT_TRUE(pid);
  ASSERT_EQ(wait_for_process(*pid), 0);
  EXPECT_EQ(fake_streams(), fs::read_symlink("/proc/self/fd/0").string() + " /dev/null /dev/null");

  pid = start_process("spd-say", {}, {.standard_input = ChildStream::null_device});
  ASSERT_TRUE(pid);
  ASSERT_EQ(wait_for_process(*pid), 0);
  EXPECT_EQ(fake_streams(), "/dev/null " + own_output + " " + fs::read_symlink("/proc/self/fd/2").string());
}

TEST_F(Processes, WaitingForSomethingThatIsNoChildFails) {
  auto pid = start_process("true", {});
  ASSERT_TRUE(pid);
  ASSERT_TRUE(wait_for_process(*pid));
  auto again = wait_for_process(*pid);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No child processes (os error 10)");
}

TEST_F(Processes, ADetachedChildIsReapedByTheMainLoop) {
  auto pid = start_process("true", {});
  ASSERT_TRUE(pid);
  detach_process(*pid);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fs::exists("/proc/" + std::to_string(*pid)) && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(*pid))) << "the child was not reaped";
}

TEST_F(Processes, AChildGetsOnlyTheThreeStandardDescriptors) {
  put_fakes_on_path({"pkexec"});
  fakes_->record_descriptors();
  const int stray = ::open("/dev/null", O_RDONLY);  // no close-on-exec, as a library might leave it
  ASSERT_GE(stray, 3);
  auto pid = start_process("pkexec", {}, {.standard_input = ChildStream::null_device});
  ASSERT_TRUE(pid);
  ASSERT_EQ(wait_for_process(*pid), 0);
  EXPECT_EQ(fakes_->last_descriptors(), "0 1 2");

  fs::remove(root_ / "fakes" / "fake-descriptors.txt");
  auto captured = run_capturing_output("pkexec", {}, ChildStream::null_device);
  ASSERT_TRUE(captured) << captured.error();
  EXPECT_EQ(fakes_->last_descriptors(), "0 1 2");
  ::close(stray);
}

TEST_F(Processes, ALimitedWaitGivesTheExitCodeOrLeavesAChildThatRunsOnToBeReaped) {
  using namespace std::chrono_literals;
  struct Case {
    const char* script;
    std::optional<int> expected;
  };
  for (const Case& c : {Case{"exit 3", 3}, Case{"kill -TERM $$", -1}, Case{"sleep 2", std::nullopt}}) {
    auto pid = start_process("sh", {"-c", c.script});
    ASSERT_TRUE(pid) << pid.error();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_process_at_most(*pid, 100ms), c.expected) << c.script;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << c.script;
    if (c.expected) continue;
    // Left behind, it is reaped by the main loop when it ends.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fs::exists("/proc/" + std::to_string(*pid)) && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(*pid))) << "the child was not reaped";
  }
}

}  // namespace
}  // namespace kivor
