// The two sign-in switches of the real program, against the test session's keyring.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "velmora/net/device_lock.hpp"
#include "velmora/net/keyring_store.hpp"
#include "velmora/net/signed_out_marker.hpp"
#include "temp_dir.hpp"
#include "velmora/signin_context.hpp"

namespace kivor {
namespace {

namespace fs = std::filesystem;

// The record the signed-in cases store, with "v" 1. The table below also holds one with "v" 2 and
// no "updated_at", which the program reports as signed out.
constexpr const char* VALID_RECORD =
    R"({"v":1,"user_id":"user-1","refresh_token":"stored-refresh-0123","updated_at":1})";

// The test process and the program it starts meet in two places: the keyring record, reached here
// through context_, and the directory dir_, handed over as KIVOR_SIGNIN_DIR, which holds the lock
// and the signed-out marker. The record is shared, so two of these tests running at once would
// disturb each other.
class SigninSwitchTest : public testing::Test {
 protected:
  void SetUp() override {
    // Deleting succeeds when there is no record too. A fatal failure here makes the framework skip
    // the test body.
    ASSERT_TRUE(velmora::delete_shared_record(context_).has_value())
        << "the test session's keyring is needed";
  }
  void TearDown() override {
    (void)velmora::delete_shared_record(context_);
  }

  // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper, not the
  // test that called it.
  void store(const char* text) const { ASSERT_TRUE(velmora::write_shared_record(context_, text)); }
  // False both for an empty keyring and for a failed read.
  bool record_stored() const {
    auto read = velmora::read_shared_record(context_);
    return read && read->has_value();
  }

  // The program with `arguments`, shared sign-in switched off (the switches do not
  // ask), and the platform out of reach behind a closed local proxy.
  CapturedOutput run_program(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), KIVOR_VORPEL_BIN);
    auto output = run_capturing_output(KIVOR_VORPEL_BIN, arguments, ChildStream::null_device,
                                       {{"KIVOR_SIGNIN_DIR", dir_.string()},
                                        {"KIVOR_SHARED_SIGNIN", "0"},
                                        {"https_proxy", "http://127.0.0.1:1"},
                                        {"HTTPS_PROXY", "http://127.0.0.1:1"},
                                        {"no_proxy", ""},
                                        {"NO_PROXY", ""}});
    EXPECT_TRUE(output.has_value()) << output.error();
    // Exit code -1 matches no expected code, so a program that could not be run also fails the
    // caller's checks.
    return output.value_or(CapturedOutput{-1, "", ""});
  }

  TempDir temp_{"kivor-switch-test"};
  // Initialised from temp_, so it has to stay declared after it.
  const fs::path dir_ = temp_.path();
  velmora::SigninContext context_ = velmora::new_signin_context("/nonexistent");
};

struct StateCase {
  const char* name;
  std::optional<const char*> stored;
  std::vector<std::string> arguments;
  const char* printed;
};

TEST_F(SigninSwitchTest, TheStateSwitchPrintsWhetherARecordIsStored) {
  const StateCase cases[] = {
      {"none", std::nullopt, {"--kivor-signin-state"}, "shared sign-in: signed out\n"},
      {"valid", VALID_RECORD, {"--kivor-signin-state"}, "shared sign-in: signed in\n"},
      {"invalid",
       R"({"v":2,"user_id":"user-1","refresh_token":"stored-refresh-0123"})",
       {"--kivor-signin-state"},
       "shared sign-in: signed out\n"},
      {"both switches, state wins",
       VALID_RECORD,
       {"https://app.kivor.ir/x", "--kivor-signout", "--kivor-signin-state"},
       "shared sign-in: signed in\n"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case stored; SetUp runs once per test, not once per row.
    ASSERT_TRUE(velmora::delete_shared_record(context_).has_value());
    if (c.stored) store(*c.stored);
    const CapturedOutput output = run_program(c.arguments);
    EXPECT_EQ(output.exit_code, 0) << c.name;
    EXPECT_EQ(output.standard_output, c.printed) << c.name;
    EXPECT_EQ(output.standard_error, "") << c.name;
  }
}

TEST_F(SigninSwitchTest, SignOutRemovesTheRecordAndAdvancesTheMarker) {
  store(VALID_RECORD);
  CapturedOutput output = run_program({"--kivor-signout"});
  EXPECT_EQ(output.exit_code, 0);
  EXPECT_EQ(output.standard_output, "shared sign-in: signed out (record removed)\n");
  EXPECT_EQ(output.standard_error, "") << "no sign-in log line";
  EXPECT_FALSE(record_stored());
  const std::int64_t first = velmora::read_signed_out_at(dir_);
  EXPECT_GT(first, 0);

  output = run_program({"--kivor-signout"});
  EXPECT_EQ(output.exit_code, 0);
  EXPECT_EQ(output.standard_output, "shared sign-in: signed out (no record)\n");
  // Strictly greater: signing out moves the marker on even when there was no record to remove.
  EXPECT_GT(velmora::read_signed_out_at(dir_), first);
}

TEST_F(SigninSwitchTest, SignOutIsBusyWhileAnotherProgramHoldsTheLock) {
  store(VALID_RECORD);
  // Held until the end of the test, so the program cannot get the lock during its run. It must
  // then give up before touching anything: the record stays and the marker still reads 0.
  const auto lock = velmora::take_device_lock(dir_, velmora::kSigninLockWait);
  ASSERT_TRUE(lock.has_value());
  const CapturedOutput output = run_program({"--kivor-signout"});
  EXPECT_EQ(output.exit_code, 2);
  EXPECT_EQ(output.standard_output, "");
  EXPECT_EQ(output.standard_error, "shared sign-in: sign-out failed (busy)\n");
  EXPECT_TRUE(record_stored());
  EXPECT_EQ(velmora::read_signed_out_at(dir_), 0);
}

}  // namespace
}  // namespace kivor
