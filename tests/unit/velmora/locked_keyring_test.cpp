// A locked keyring: every operation and both program switches answer at once,
// with the error of a failing keyring, and never ask the desktop to unlock it,
// whatever the desktop's prompter would do. Each case has a gnome-keyring on a
// bus of its own, so locking it touches no other test.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "signin_fixtures.hpp"
#include "test_support.hpp"
#include "velmora/net/keyring_store.hpp"
#include "velmora/shared_record.hpp"
#include "velmora/signin_error.hpp"
#include "velmora/signin_operations.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora_test::call_secret_service;
using velmora_test::ChildCommand;
using velmora_test::ChildProcess;
using velmora_test::environment_with;
using velmora_test::helper_command;
using velmora_test::PrivateKeyring;
using velmora_test::run_to_end;
using velmora_test::TempDir;

constexpr const char* kPrompterName = "org.gnome.keyring.SystemPrompter";
constexpr const char* kSigninDirVariable = "LOCKED_TEST_SIGNIN_DIR";
constexpr const char* kPrompterLogVariable = "LOCKED_TEST_PROMPTER_LOG";
constexpr const char* kPrompterAnswerVariable = "LOCKED_TEST_PROMPTER_ANSWER";
// Written in GVariant text form, as the search call takes its dictionary of attributes.
constexpr const char* kItemAttributes =
    "{'service': 'ir.kivor.desktop.signin', 'username': 'shared', 'target': 'default'}";

// "in time" when `step` took under a second.
template <class Step>
auto timed(const char* name, Step step) {
  // Prints only the start of a line, such as "read in time: ", and hands the result back, so the
  // caller must finish the line with the outcome. The time is taken before printing, on a clock
  // that changes of the system time do not move.
  const auto started = std::chrono::steady_clock::now();
  auto result = step();
  const bool in_time = std::chrono::steady_clock::now() - started < 1s;
  std::cout << name << (in_time ? " in time: " : " late: ");
  return result;
}

// The sign-in operations against the session bus this helper was given, one line each.
const velmora_test::HelperMode kSigninCalls("locked-signin-calls", [] {
  const SigninContext context = new_signin_context(std::getenv(kSigninDirVariable));
  const auto read = timed("read", [&] { return read_shared_record(context); });
  std::cout << (read ? (*read ? "record" : "none") : "error") << "\n";
  const auto record = new_shared_record("user-2", "another-token-0123456");
  const auto written = timed("write", [&] { return write_shared_record(context, encode_shared_record(*record)); });
  std::cout << (written ? "ok" : "error") << "\n";
  const auto deleted = timed("delete", [&] { return delete_shared_record(context); });
  std::cout << (deleted ? "ok" : "error") << "\n";
  // This call returns an address, not a result that can fail, so the address itself is printed.
  const auto start = timed("start", [&] { return start_shared_session(context, "https://app.kivor.ir/p"); });
  std::cout << start << "\n";
  const auto signed_out = timed("sign-out", [&] { return sign_out_everywhere(context); });
  std::cout << (signed_out ? "ok" : signin_error_code(signed_out.error())) << "\n";
  return 0;
});

// A stand-in for the desktop's prompter: it logs every call it receives and either
// never answers or refuses.
GDBusMessage* answer_prompter_call(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                   gpointer) {
  // Messages other than incoming calls must pass through untouched. Among them is the reply to
  // this program's own request for the bus name; swallowing it would leave that request waiting.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
  // The temporary stream is closed at the end of the statement, so the call is on disk before any
  // refusal goes out.
  std::ofstream(std::getenv(kPrompterLogVariable), std::ios::app) << g_dbus_message_get_member(message) << "\n";
  if (std::string(std::getenv(kPrompterAnswerVariable)) == "refuse") {
    g_autoptr(GDBusMessage) refusal =
        g_dbus_message_new_method_error_literal(message, "org.freedesktop.DBus.Error.AccessDenied", "dismissed");
    g_dbus_connection_send_message(connection, refusal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  }
  // A filter owns the message it is given. Returning null drops the message, so GDBus does not
  // send an answer of its own, and without the refusal above the caller is left waiting.
  g_object_unref(message);
  return nullptr;
}

const velmora_test::HelperMode kPrompter("prompter", [] {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return 1;
  // The filter is installed before the name is requested, so a call sent to the name cannot arrive
  // unlogged.
  g_dbus_connection_add_filter(bus, answer_prompter_call, nullptr, nullptr);
  g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kPrompterName, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!owned) return 1;
  // Printed after the name request has returned, and flushed, because the test waits for this line
  // before it goes on.
  std::cout << "ready" << std::endl;
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
});

enum class Prompter { absent, never_answers, refuses };

struct LockedCase : velmora_test::NamedCase {
  Prompter prompter;
};

// Each case builds its own chain: a keyring on its own bus, one stored item, the lock on its
// collection, and then perhaps a prompter. The operations under test run in child processes that
// get this bus through their environment.
class LockedKeyringTest : public testing::TestWithParam<LockedCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keyring_.wait_ready()) << "the private gnome-keyring did not come up";
    // The item has to be stored while the collection is still unlocked, since a write to a locked
    // one fails.
    const auto stored = run_to_end(helper_command("locked-store", bus_environment()));
    ASSERT_EQ(stored.exit_code, 0) << stored.output;
    const auto locked = call_secret_service(keyring_.bus_address(), "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                                            {"['/org/freedesktop/secrets/collection/login']"});
    ASSERT_EQ(locked.exit_code, 0) << locked.output;
    // Checks the starting point: without an item that is really locked, the tests could fail or
    // pass for another reason.
    ASSERT_TRUE(only_locked_item_there()) << items_found();
    // Started last, so the log holds no calls from the preparation above.
    if (GetParam().prompter != Prompter::absent) start_prompter();
  }

  // The sign-in directory is given twice: under one name for the helper modes here, under the
  // other for the program itself. The proxy variables point HTTPS requests that honour them at
  // port 1 of this machine, so they do not go out to the network.
  velmora_test::EnvironmentChanges bus_environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", keyring_.bus_address()},
            {kSigninDirVariable, signin_dir_.path().string()},
            {"KIVOR_SIGNIN_DIR", signin_dir_.path().string()},
            {"https_proxy", "http://127.0.0.1:1"},
            {"HTTPS_PROXY", "http://127.0.0.1:1"}};
  }

  // The paths of the unlocked and the locked items that carry the item's names.
  std::string items_found() const {
    return call_secret_service(keyring_.bus_address(), "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.SearchItems",
                               {kItemAttributes})
        .output;
  }

  bool only_locked_item_there() const {
    // The search returns the unlocked paths first and the locked ones second. "@ao []" is how
    // GVariant prints an empty list of object paths, so this prefix means nothing is unlocked and
    // a locked item lies in the login collection.
    return items_found().starts_with("(@ao [], [objectpath '/org/freedesktop/secrets/collection/login/");
  }

  void start_prompter() {
    auto environment = bus_environment();
    environment.emplace_back(kPrompterLogVariable, prompter_log_.string());
    // The prompter compares this value with "refuse" alone; "never" simply differs from it.
    environment.emplace_back(kPrompterAnswerVariable,
                             GetParam().prompter == Prompter::refuses ? "refuse" : "never");
    ChildCommand command = helper_command("prompter", environment);
    command.capture_output = true;
    prompter_ = std::make_unique<ChildProcess>(command);
    ASSERT_EQ(prompter_->read_line(), "ready");
  }

  std::string prompter_calls() const {
    // The log is created by the first call, so a missing file and the absence of a prompter both
    // read as no calls.
    return fs::exists(prompter_log_) ? velmora_test::read_file(prompter_log_) : "";
  }

  // Members are destroyed in reverse order, so the prompter goes first, then the directories, and
  // the keyring with its bus last.
  PrivateKeyring keyring_;
  TempDir signin_dir_;
  TempDir scratch_;
  const fs::path prompter_log_ = scratch_.path() / "prompter.log";
  std::unique_ptr<ChildProcess> prompter_;
};

// Runs as a process of its own so that it reaches the private bus. Its exit code tells SetUp
// whether the item was stored.
const velmora_test::HelperMode kStore("locked-store", [] {
  const SigninContext context = new_signin_context(std::getenv(kSigninDirVariable));
  const auto record = new_shared_record("user-1", "stored-refresh-0123");
  return write_shared_record(context, encode_shared_record(*record)) ? 0 : 1;
});

TEST_P(LockedKeyringTest, EveryOperationFailsAtOnceAndNothingChanges) {
  const auto calls = run_to_end(helper_command("locked-signin-calls", bus_environment()));
  // Looks for single lines because the output also carries the log line of the start step. The
  // line break in the searched text makes sure that nothing follows the outcome.
  EXPECT_NE(calls.output.find("read in time: error\n"), std::string::npos) << calls.output;
  EXPECT_NE(calls.output.find("write in time: error\n"), std::string::npos) << calls.output;
  EXPECT_NE(calls.output.find("delete in time: error\n"), std::string::npos) << calls.output;
  EXPECT_NE(calls.output.find("[kivor-signin] start: own sign-in (no-vault)\n"), std::string::npos)
      << calls.output;
  // With no usable keyring, the start step falls back to the address it was given, unchanged.
  EXPECT_NE(calls.output.find("start in time: https://app.kivor.ir/p\n"), std::string::npos) << calls.output;
  EXPECT_NE(calls.output.find("sign-out in time: no-vault\n"), std::string::npos) << calls.output;

  EXPECT_TRUE(only_locked_item_there()) << "the item stays, locked: " << items_found();
  // A sign-out that failed must not leave its marker behind.
  EXPECT_FALSE(fs::exists(signin_dir_.path() / "signed-out-at")) << "no marker";
  EXPECT_FALSE(fs::exists(signin_dir_.path() / "device.lock")) << "the device lock is released";
  EXPECT_EQ(prompter_calls(), "") << "nobody was asked to unlock";
}

// The program's two switches, timed from outside.
TEST_P(LockedKeyringTest, TheSwitchesAnswerAtOnce) {
  struct Switch {
    const char* argument;
    int exit_code;
    const char* output;
  };
  // The two switches treat the failure differently: the state query reports "signed out" with exit
  // code 0, while the sign-out names the error and exits with 2.
  for (const Switch& run : {Switch{"--kivor-signin-state", 0, "shared sign-in: signed out\n"},
                            Switch{"--kivor-signout", 2, "shared sign-in: sign-out failed (no-vault)\n"}}) {
    const auto started = std::chrono::steady_clock::now();
    const auto result = run_to_end({{KIVOR_VORPEL_BIN, run.argument}, environment_with(bus_environment())});
    // The measured time includes starting the program, so the limit of one second covers its whole
    // run.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << run.argument;
    EXPECT_EQ(result.exit_code, run.exit_code) << run.argument;
    EXPECT_EQ(result.output, run.output) << run.argument;
  }
  EXPECT_TRUE(only_locked_item_there()) << "the item stays, locked: " << items_found();
  EXPECT_FALSE(fs::exists(signin_dir_.path() / "signed-out-at")) << "no marker";
  EXPECT_FALSE(fs::exists(signin_dir_.path() / "device.lock")) << "the device lock is released";
  EXPECT_EQ(prompter_calls(), "") << "nobody was asked to unlock";
}

// The inner braces initialise the NamedCase base, and the prompter follows as the struct's own
// member.
INSTANTIATE_TEST_SUITE_P(Prompters, LockedKeyringTest,
                         testing::Values(LockedCase{{"NoPrompter"}, Prompter::absent},
                                         LockedCase{{"PrompterNeverAnswers"}, Prompter::never_answers},
                                         LockedCase{{"PrompterDismisses"}, Prompter::refuses}),
                         velmora_test::CaseName{});

}  // namespace
}  // namespace velmora
