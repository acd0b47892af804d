/*
 * Checks which directory resolve_signin_dir picks from the environment. The test program starts
 * itself again in a helper mode that prints the path, so each case gets its own variables without
 * changing those of the test process. The parent then compares the exit code and the exact output.
 */
#include "velmora/net/signin_dir.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include "test_support.hpp"

namespace velmora {
namespace {

// Prints the directory as this process's environment gives it.
const velmora_test::HelperMode kPrintSigninDir("print-signin-dir", [] {
  // native gives the bare string; streaming the path itself would add quotes. No line feed
  // follows, so the output is compared as it stands.
  std::cout << resolve_signin_dir().native();
  return 0;
});

struct SigninDirCase : velmora_test::NamedCase {
  velmora_test::EnvironmentChanges environment;
  std::string expected;
};

class SigninDirTest : public testing::TestWithParam<SigninDirCase> {};

// Each case runs in a process of its own, with exactly the variables it names.
TEST_P(SigninDirTest, FollowsTheEnvironment) {
  velmora_test::EnvironmentChanges environment = {{"KIVOR_SIGNIN_DIR", std::nullopt},
                                                  {"XDG_RUNTIME_DIR", std::nullopt},
                                                  {"TMPDIR", std::nullopt},
                                                  {"HOME", std::nullopt}};
  // All four variables are first unset, so nothing leaks in from the developer's shell. The case's
  // own entries come after and must override those, so the order matters.
  environment.insert(environment.end(), GetParam().environment.begin(), GetParam().environment.end());
  const auto result = velmora_test::run_to_end(velmora_test::helper_command("print-signin-dir", environment));
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, GetParam().expected);
}

// KIVOR_SIGNIN_DIR is taken unchanged, trailing slash included. Otherwise the base is
// XDG_RUNTIME_DIR, then TMPDIR, then /tmp, with empty counting as unset. The suffix depends on
// HOME: unset, empty and non-UTF-8 values share one.
INSTANTIATE_TEST_SUITE_P(
    Environments, SigninDirTest,
    testing::Values(
        SigninDirCase{"ChosenDirectoryIsUsedAsIs",
                      {{"KIVOR_SIGNIN_DIR", "/srv/shared signin/"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
                      "/srv/shared signin/"},
        SigninDirCase{
            "EmptyChosenDirectoryIsIgnored",
            {{"KIVOR_SIGNIN_DIR", ""}, {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", "/home/user"}},
            "/run/user/1000/kivor-signin-09ba673d"},
        SigninDirCase{"EmptyRuntimeDirectoryFallsThroughToTmpdir",
                      {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/var/tmp"}, {"HOME", "/home/user"}},
                      "/var/tmp/kivor-signin-09ba673d"},
        SigninDirCase{"NothingSetGivesTmpAndTheEmptyHash", {}, "/tmp/kivor-signin-84222325"},
        SigninDirCase{"EmptyTmpdirCountsAsUnset",
                      {{"TMPDIR", ""}, {"HOME", "/home/user"}},
                      "/tmp/kivor-signin-09ba673d"},
        SigninDirCase{"HomeThatIsNotUtf8IsNotHashed",
                      {{"XDG_RUNTIME_DIR", "/r"}, {"HOME", "/home/\xff"}},
                      "/r/kivor-signin-84222325"},
        SigninDirCase{
            "EmptyHomeHashesNothing", {{"XDG_RUNTIME_DIR", "/r"}, {"HOME", ""}}, "/r/kivor-signin-84222325"}),
    velmora_test::CaseName());

}  // namespace
}  // namespace velmora
