// run_capturing_output: the process layer's captured runs, which the engine
// commands rely on.
#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"
#include "support.hpp"

namespace kivor {
namespace {

class CapturedRuns : public testing::RemoteSandbox {};

TEST_F(CapturedRuns, KeepsTheTwoStreamsApartAndGivesTheExitCode) {
  auto run = run_capturing_output("sh", {"-c", "printf 'out\\0put'; printf err >&2; exit 4"},
                                  ChildStream::null_device);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output, std::string("out\0put", 7));
  EXPECT_EQ(run->standard_error, "err");
  EXPECT_EQ(run->exit_code, 4);
}

TEST_F(CapturedRuns, ReadsBothStreamsWhileTheChildFillsThemInTurn) {
  // Far beyond a pipe's buffer on each stream, standard error first.
  auto run = run_capturing_output(
      "sh", {"-c", "head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero; head -c 300000 /dev/zero >&2"},
      ChildStream::null_device);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output.size(), 1048576u);
  EXPECT_EQ(run->standard_error.size(), 1348576u);
}

TEST_F(CapturedRuns, LaysExtraVariablesOverTheShellsEnvironment) {
  environment_.set("KIVOR_TEST_KEPT", "kept");
  environment_.set("KIVOR_TEST_REPLACED", "old");
  auto run = run_capturing_output(
      "sh",
      {"-c", "printf '%s|%s|%s' \"$KIVOR_TEST_KEPT\" \"$KIVOR_TEST_REPLACED\" \"$KIVOR_TEST_NEW\"; env"},
      ChildStream::null_device, {{"KIVOR_TEST_REPLACED", "new value"}, {"KIVOR_TEST_NEW", "a=b c"}});
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->standard_output.starts_with("kept|new value|a=b c")) << run->standard_output;
  EXPECT_EQ(run->standard_output.find("KIVOR_TEST_REPLACED=old"), std::string::npos);
  // The shell's own environment is untouched.
  EXPECT_STREQ(std::getenv("KIVOR_TEST_REPLACED"), "old");
  EXPECT_EQ(std::getenv("KIVOR_TEST_NEW"), nullptr);
}

TEST_F(CapturedRuns, StandardInputIsTheNullDeviceOrInherited) {
  auto run = run_capturing_output("readlink", {"/proc/self/fd/0"}, ChildStream::null_device);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output, "/dev/null\n");
  run = run_capturing_output("readlink", {"/proc/self/fd/0"}, ChildStream::inherit);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output, std::filesystem::read_symlink("/proc/self/fd/0").string() + "\n");
}

TEST_F(CapturedRuns, FailuresToStartAnswerTheOsErrorOrARefusal) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<EnvironmentVariable> environment;
    std::string expected;
  };
  const Case cases[] = {
      {"kivor-no-such-program", {}, {}, "No such file or directory (os error 2)"},
      {(root_ / "missing").string(), {}, {}, "No such file or directory (os error 2)"},
      {"true", {std::string("a\0b", 3)}, {}, "process argument holds a NUL byte"},
      {"true", {}, {{"A=B", "x"}}, "environment variable has an unusable name or a NUL byte"},
      {"true", {}, {{"", "x"}}, "environment variable has an unusable name or a NUL byte"},
      {"true",
       {},
       {{"NAME", std::string("x\0y", 3)}},
       "environment variable has an unusable name or a NUL byte"},
  };
  for (const Case& c : cases) {
    auto run = run_capturing_output(c.program, c.arguments, ChildStream::null_device, c.environment);
    ASSERT_FALSE(run) << c.program;
    EXPECT_EQ(run.error(), c.expected) << c.program;
  }
}

TEST_F(CapturedRuns, AChildEndedByASignalGivesMinusOne) {
  auto run = run_capturing_output("sh", {"-c", "echo before; kill -TERM $$"}, ChildStream::null_device);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output, "before\n");
  EXPECT_EQ(run->exit_code, -1);
}

}  // namespace
}  // namespace kivor
