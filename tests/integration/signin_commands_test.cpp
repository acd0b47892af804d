// The sign-in commands and the sign-out watch in real windows, against the test
// session's keyring. The shell talks to the real platform origin with the system's
// trust store, so requests to it are sent to a closed local proxy here and fail at
// once: the paths that need an answer from the platform are tested in velmora's tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <optional>
#include <string>
#include <thread>

#include "harness.hpp"
#include "kivor/settings.hpp"
#include "main/commands.hpp"
#include "main/setup.hpp"
#include "scoped_env.hpp"
#include "signin/signout_watch.hpp"
#include "temp_dir.hpp"
#include "velmora/net/keyring_store.hpp"
#include "velmora/net/signed_out_marker.hpp"
#include "velmora/signin_operations.hpp"

namespace kivor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::answered;
using test::invoke_script;
using test::open_window;
using test::refused;
using test::show;
using test::run_app;
using test::run_script;
using test::wait_for;
using test::wait_for_page;

constexpr const char* VALID_RECORD =
    R"({"v":1,"user_id":"user-1","refresh_token":"stored-refresh-0123","updated_at":1})";

// A sign-in directory of its own, shared sign-in on, no record before or after, and
// the platform out of reach.
class SigninSandbox {
 public:
  // Prepares the environment before anything else, since the shell started later in the test reads
  // it. Deleting the record removes leftovers and at the same time shows that the keyring can be
  // reached.
  SigninSandbox() {
    env_.set("KIVOR_SIGNIN_DIR", dir_.string());
    env_.set("KIVOR_SHARED_SIGNIN", std::nullopt);
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      env_.set(name, "http://127.0.0.1:1");
    // An exception listed here could send requests past the closed proxy to the real platform.
    for (const char* name : {"no_proxy", "NO_PROXY"}) env_.set(name, std::nullopt);
    EXPECT_TRUE(velmora::delete_shared_record(context_).has_value())
        << "the test session's keyring is needed";
    // Shared by the whole process, so a value left by an earlier test would make this test's
    // markers look old.
    velmora::LAST_SIGNED_OUT_AT = 0;
  }
  // Runs before the members are destroyed, so the record is deleted while the sandbox's
  // environment is still in force.
  ~SigninSandbox() { (void)velmora::delete_shared_record(context_); }

  void set_env(const std::string& name, const std::optional<std::string>& value) { env_.set(name, value); }
  void store(const std::string& text) const { ASSERT_TRUE(velmora::write_shared_record(context_, text)); }
  // A failed read and an absent record both come back as `nullopt`.
  std::optional<std::string> stored_user() const {
    auto read = velmora::read_shared_record(context_);
    if (!read || !*read) return std::nullopt;
    return (*read)->user_id;
  }
  // The tests take 0 to mean that no sign-out has been noted in this sandbox.
  std::int64_t marker() const { return velmora::read_signed_out_at(dir_); }
  const fs::path& dir() const { return dir_; }

 private:
  // The order of the members matters: `dir_` is taken from `temp_` and must follow it, and `env_`,
  // being first, is restored last, after the directory is gone.
  ScopedEnv env_;
  TempDir temp_{"kivor-signin-test"};
  const fs::path dir_ = temp_.path();
  velmora::SigninContext context_ = velmora::new_signin_context("/nonexistent");
};

// A page on the panel host with a cookie of its own.
void show_with_cookie(const casement::Window& window, const std::string& url) {
  show(window, url);
  // `max-age` makes it a lasting cookie instead of one for the session. It serves as the sign of
  // uncleared browsing data in the tests below.
  ASSERT_TRUE(run_script(window, "document.cookie = 'kv=1; max-age=3600; secure'; return true;"));
  ASSERT_TRUE(wait_for(window, "document.cookie.includes('kv=1')"));
}

bool has_cookie(const casement::Window& window) {
  // A script that fails counts as no cookie, so this gives a plain answer even if the page cannot
  // be asked.
  return run_script(window, "return document.cookie.includes('kv=1');").value_or(false) == true;
}

// Each window fails one half of the condition: the first has the right host but another label, the
// second is `main` but on another host.
TEST(SigninCommands, AnswerNoOutsideThePlatformsOwnPageButForgetAsksNobody) {
  SigninSandbox sandbox;
  sandbox.store(VALID_RECORD);
  run_app([&](casement::AppHandle& app) {
    auto other_label = open_window(app, "kivor-battle-7", "about:blank");
    auto main = open_window(app, "main", "about:blank");
    show(other_label, "https://app.kivor.ir/x");
    show(main, "https://standalone.kivor.ir/x");
    for (const auto* window : {&other_label, &main}) {
      const std::string where = window->label();
      EXPECT_EQ(invoke_script(*window, "kivor_signin_state"), refused("no")) << where;
      EXPECT_EQ(invoke_script(*window, "kivor_signin_mint", "{access: 'a'}"), refused("no")) << where;
      EXPECT_EQ(invoke_script(*window, "kivor_signin_share", "{ticket: 't'}"), refused("no")) << where;
      EXPECT_EQ(invoke_script(*window, "kivor_signin_forget_here"), refused("no")) << where;
      // With `access` missing, the answer is the argument error and not `no`, which shows that
      // arguments are read before the page is judged.
      EXPECT_EQ(
          invoke_script(*window, "kivor_signin_mint", "{}"),
          refused("invalid args `access` for command `kivor_signin_mint`: command kivor_signin_mint missing "
                  "required key access"))
          << "the arguments are read first";
    }
    // None of the refused calls touched the record, `kivor_signin_forget_here` included.
    EXPECT_EQ(sandbox.stored_user(), "user-1");

    // Asked from the window that was just refused everything else. It answers true when there was
    // a record to remove and false the second time, when there is none.
    EXPECT_EQ(invoke_script(other_label, "kivor_signin_forget"), answered(true));
    EXPECT_EQ(sandbox.stored_user(), std::nullopt);
    EXPECT_GT(sandbox.marker(), 0);
    EXPECT_EQ(invoke_script(other_label, "kivor_signin_forget"), answered(false));
  });
}

// `VALID_RECORD` carries `updated_at` 1, about as old as it can be, and still counts as signed in.
TEST(SigninCommands, StateReadsTheRecordWithoutJudgingItsStaleness) {
  SigninSandbox sandbox;
  run_app([&](casement::AppHandle& app) {
    auto main = open_window(app, "main", "about:blank");
    show(main, "https://app.kivor.ir/x");
    // Expected twice: with no record at all, and with one that is there but not valid.
    const json signed_out = answered({{"signed_in", false}});
    EXPECT_EQ(invoke_script(main, "kivor_signin_state"), signed_out);
    sandbox.store(VALID_RECORD);
    EXPECT_EQ(invoke_script(main, "kivor_signin_state"), answered({{"signed_in", true}}));
    sandbox.store(R"({"v":1,"user_id":"user-1","refresh_token":"tenbytes.."})");
    EXPECT_EQ(invoke_script(main, "kivor_signin_state"), signed_out) << "an invalid record is no record";
  });
}

// The order of the checks shows in the answers: blank input gets its own refusal, and only input
// that passes is sent, where the closed proxy turns it into `unavailable`.
TEST(SigninCommands, MintAndShareRefuseBlankInputAndReportAnUnreachablePlatform) {
  SigninSandbox sandbox;
  sandbox.store(VALID_RECORD);
  run_app([&](casement::AppHandle& app) {
    auto main = open_window(app, "main", "about:blank");
    show(main, "https://app.kivor.ir/x");
    // The doubled backslash reaches the script as `\n`, so the token is a blank and a line break:
    // not empty, but blank all the same.
    EXPECT_EQ(invoke_script(main, "kivor_signin_mint", "{access: ' \\n'}"), refused("bad-token"));
    EXPECT_EQ(invoke_script(main, "kivor_signin_share", "{ticket: ''}"), refused("bad-ticket"));
    EXPECT_EQ(invoke_script(main, "kivor_signin_mint", "{access: 'access'}"), refused("unavailable"));
    EXPECT_EQ(invoke_script(main, "kivor_signin_share", "{ticket: 'ticket-0123456789'}"), refused("unavailable"));
    // Failing to reach the platform is no reason to drop the sign-in: the record is still there.
    EXPECT_EQ(sandbox.stored_user(), "user-1");
  });
}

TEST(SigninCommands, SwitchedOffTheyDoNothingButForgetHereStillStartsOver) {
  SigninSandbox sandbox;
  // The blanks around the 0 are deliberate: the switch must work with them too.
  sandbox.set_env("KIVOR_SHARED_SIGNIN", " 0 ");
  sandbox.store(VALID_RECORD);
  run_app([&](casement::AppHandle& app) {
    auto main = open_window(app, "main", "about:blank");
    show_with_cookie(main, "https://app.kivor.ir/x");
    EXPECT_EQ(invoke_script(main, "kivor_signin_state"), answered({{"signed_in", false}}));
    EXPECT_EQ(invoke_script(main, "kivor_signin_mint", "{access: 'access'}"), answered(false));
    EXPECT_EQ(invoke_script(main, "kivor_signin_share", "{ticket: 'ticket-0123456789'}"), answered(false));
    EXPECT_EQ(invoke_script(main, "kivor_signin_forget"), answered(false));
    // The answer is false because no shared sign-in was forgotten, yet the window still loses its
    // cookies and goes to the panel, as the next two checks show.
    EXPECT_EQ(invoke_script(main, "kivor_signin_forget_here"), answered(false));
    EXPECT_TRUE(wait_for_page(main, std::string(DEFAULT_PANEL_URL)));
    EXPECT_FALSE(has_cookie(main));
  });
  // Switched off, even the two forget commands leave the shared record and the marker alone; other
  // programs would otherwise be signed out.
  EXPECT_EQ(sandbox.stored_user(), "user-1");
  EXPECT_EQ(sandbox.marker(), 0);
}

TEST(SigninCommands, ForgetHereSignsOutEverywhereAndShowsTheCompiledInPanel) {
  SigninSandbox sandbox;
  sandbox.store(VALID_RECORD);
  run_app([&](casement::AppHandle& app) {
    auto main = open_window(app, "main", "about:blank");
    // Starts on an address other than the panel's, so that arriving at the panel can only come
    // from the command.
    show_with_cookie(main, "https://app.kivor.ir/elsewhere");
    // The answer races the navigation to the panel: a page already being left may lose it.
    const json answer = invoke_script(main, "kivor_signin_forget_here");
    if (answer.contains("ok")) {
      EXPECT_EQ(answer, answered(true));
    }
    EXPECT_TRUE(wait_for_page(main, std::string(DEFAULT_PANEL_URL)));
    EXPECT_FALSE(has_cookie(main));
  });
  EXPECT_EQ(sandbox.stored_user(), std::nullopt);
  EXPECT_GT(sandbox.marker(), 0);
  // Had the last seen time stayed at 0, the next check would take the marker for a newer sign-out
  // and clear the window a second time.
  EXPECT_EQ(velmora::LAST_SIGNED_OUT_AT.load(), sandbox.marker()) << "the watch is not to act on it again";
}

// `name` goes into the page's address and the failure messages, `marker` into the file; `acts`
// says whether it counts as newer than the 1000 set before each case.
struct MarkerCase {
  const char* name;
  std::int64_t marker;
  bool acts;
};

TEST(SignoutWatch, ActsOnceOnlyOnANewerMarker) {
  SigninSandbox sandbox;
  const std::string start = "https://app.kivor.ir/start";
  const std::string panel = "https://app.kivor.ir/panel";
  const MarkerCase cases[] = {{"newer", 2000, true}, {"equal", 1000, false}, {"older", 999, false}};
  run_app([&](casement::AppHandle& app) {
    auto main = open_window(app, "main", "about:blank");
    for (const auto& c : cases) {
      // A page of its own for each case: showing the same address again would reload it
      // after the wait had already seen the old page loaded.
      show_with_cookie(main, start + "?" + c.name);
      // Set again for each case, because the first one moves it on to 2000.
      velmora::LAST_SIGNED_OUT_AT = 1000;
      // Lives in the current document only, so it is lost if the page is reloaded or left. That
      // makes it the proof that the watch did nothing.
      ASSERT_TRUE(run_script(main, "window.__untouched = true; return true;"));
      // The temporary stream closes at the end of the statement, so the marker is on disk before
      // the check reads it.
      std::ofstream(sandbox.dir() / "signed-out-at") << c.marker << "\n";

      // True in all three cases: the result says that the watch should go on, not that it acted.
      EXPECT_TRUE(check_signed_out_elsewhere(main, panel)) << c.name;
      if (c.acts) {
        EXPECT_TRUE(wait_for_page(main, panel)) << c.name;
        EXPECT_FALSE(has_cookie(main)) << c.name;
        EXPECT_EQ(velmora::LAST_SIGNED_OUT_AT.load(), c.marker) << c.name;
      } else {
        EXPECT_EQ(run_script(main, "return window.__untouched === true;").value_or(false), true) << c.name;
        EXPECT_TRUE(has_cookie(main)) << c.name;
        EXPECT_EQ(velmora::LAST_SIGNED_OUT_AT.load(), 1000) << c.name;
      }
    }
    ASSERT_TRUE(main.close());
    // Closing need not be finished when `close` returns, so this waits up to two seconds, 100
    // times 20 ms, until the window no longer gives an address.
    for (int i = 0; i < 100 && main.url(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(check_signed_out_elsewhere(main, panel)) << "a closed window ends the watch";
  });
}

// This process's WebKit network processes (one carries out the clearing; earlier web
// contexts may have left others).
std::vector<pid_t> network_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries of `/proc` that are not processes have no such file to read, and a process may end
    // during the walk; both are passed over.
    if (!std::getline(stat, line)) continue;
    // The name stands in parentheses and may itself hold blanks or parentheses, so the fields are
    // counted from the last `)`. Skipping two characters leads to the state and then the parent's
    // id. The kernel keeps 15 characters of a name, hence the cut-off `WebKitNetworkPr`.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos || line.find("(WebKitNetworkPr") == std::string::npos) continue;
    std::istringstream rest(line.substr(name_end + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // Leaves out the network processes of other programs, which this test must not stop.
    if (parent == ::getpid()) found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

void signal_all(const std::vector<pid_t>& processes, int signal) {
  for (pid_t process : processes) ASSERT_EQ(::kill(process, signal), 0);
}

// Stopping the network processes makes the clearing hang for real. The check runs on a second
// thread, so that this one can try the window in the meantime and then measure whether the check
// gives up.
TEST(SignoutWatch, AClearingThatHangsIsGivenUpAndTheWatchGoesOn) {
  SigninSandbox sandbox;
  const std::string panel = "https://app.kivor.ir/panel";
  run_app([&](casement::AppHandle& app) {
    auto main = open_window(app, "main", "about:blank");
    show_with_cookie(main, "https://app.kivor.ir/start");
    // Looked up after a page has loaded, when the network process is sure to be running.
    const auto network = network_processes();
    ASSERT_FALSE(network.empty()) << "no network process found";
    velmora::LAST_SIGNED_OUT_AT = 1000;
    std::ofstream(sandbox.dir() / "signed-out-at") << 2000 << "\n";

    signal_all(network, SIGSTOP);
    auto checked = std::async(std::launch::async, [&] {
      testing::internal::CaptureStderr();
      const bool answers = check_signed_out_elsewhere(main, panel);
      return std::make_pair(answers, testing::internal::GetCapturedStderr());
    });
    // Gives the check time to get as far as the clearing before the window is tried.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(run_script(main, "return 6 * 7;"), json(42)) << "the window answers while the clearing hangs";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    // Three seconds beyond the clearing's own limit leave room for the rest of the check.
    const bool given_up = checked.wait_for(casement::CLEAR_BROWSING_DATA_LIMIT + std::chrono::seconds(3)) ==
                          std::future_status::ready;
    // Must come before the assertion below. Leaving early would keep the processes stopped, and
    // the future's destructor would wait for a check that might still be hanging.
    signal_all(network, SIGCONT);
    ASSERT_TRUE(given_up) << "the watch waited for the clearing without a limit";
    const auto [answers, log] = checked.get();
    EXPECT_TRUE(answers);
    EXPECT_NE(log.find("[kivor-signin] browsing data not cleared, going on: "), std::string::npos) << log;
    EXPECT_TRUE(wait_for_page(main, panel)) << "the watch shows the panel as if cleared";
    // The sign-out counts as dealt with although the clearing failed, so the next check does not
    // start on the same marker again.
    EXPECT_EQ(velmora::LAST_SIGNED_OUT_AT.load(), 2000);
  });
}

TEST(SignoutWatch, TheMainWindowGainingFocusChecksAtOnce) {
  SigninSandbox sandbox;
  const std::string panel = "https://app.kivor.ir/panel";
  run_app([&](casement::AppHandle& app) {
    auto main = open_window(app, "main", "about:blank");
    show_with_cookie(main, "https://app.kivor.ir/start");
    velmora::LAST_SIGNED_OUT_AT = 1000;
    std::ofstream(sandbox.dir() / "signed-out-at") << 2000 << "\n";

    // The marker is already newer at this point, so only the kind of event keeps the check from
    // acting.
    on_main_window_event(main, panel, casement::WindowEvent::unfocused);
    EXPECT_EQ(velmora::LAST_SIGNED_OUT_AT.load(), 1000) << "losing focus is no reason to look";
    on_main_window_event(main, panel, casement::WindowEvent::focused);
    EXPECT_TRUE(wait_for_page(main, panel));
    EXPECT_FALSE(has_cookie(main));
    EXPECT_EQ(velmora::LAST_SIGNED_OUT_AT.load(), 2000);
  });
}

// Uses the shell's own command handler and setup, and never calls the check itself: the sign-out
// has to be noticed by what `setup_shell` started.
TEST(SignoutWatch, TheRunningShellNoticesASignOutMadeElsewhere) {
  SigninSandbox sandbox;
  const std::string panel = "https://app.kivor.ir/app/watched";
  const int code = run_app(
      handle_invoke, [&](casement::AppHandle& app) { return setup_shell(app, "Vorpel", panel); },
      [&](casement::AppHandle& app) {
        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(wait_for_page(*main, panel)) << "no record: the panel signs in on its own";
        // Leaves the panel first, so that coming back to it below is a sign of the watch at work.
        show_with_cookie(*main, "https://app.kivor.ir/elsewhere");

        velmora::write_signed_out_at(sandbox.dir());  // as another program's sign-out does
        EXPECT_TRUE(wait_for_page(*main, panel));
        EXPECT_FALSE(has_cookie(*main));
        // The time seen matches the one on disk, so this sign-out will not be acted on twice.
        EXPECT_EQ(velmora::LAST_SIGNED_OUT_AT.load(), sandbox.marker());
      });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kivor
