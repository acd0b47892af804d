// The shell's set-up hook and main window, in real windows.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "main/commands.hpp"
#include "downloads/downloads.hpp"
#include "main/panel.hpp"
#include "main/setup.hpp"
#include "kivor/settings.hpp"
#include "scoped_env.hpp"

namespace kivor {
namespace {

using test::run_app;
using test::run_script;
using test::wait_for;
using test::wait_for_page;

// Runs the shell's own set-up hook with `panel_url`, then `body`.
void run_shell(const std::string& panel_url, const std::string& title, test::Body body) {
  // Declared before run_app, so the variable is set before the application starts and env goes out
  // of scope only after run_app has returned.
  ScopedEnv env;
  env.set("KIVOR_SHARED_SIGNIN", "0");
  const int code = run_app(
      handle_invoke, [&](casement::AppHandle& app) { return setup_shell(app, title, panel_url); }, std::move(body));
  EXPECT_EQ(code, 0);
}

TEST(MainWindow, OpensMaximizedWithTheStubPageForAnUpperCaseScheme) {
  const std::string panel = choose_panel_url("HTTPS://app.kivor.ir/app/vorpel");
  ASSERT_EQ(panel, "HTTPS://app.kivor.ir/app/vorpel");
  run_shell(panel, "Vorpel", [](casement::AppHandle& app) {
    ASSERT_EQ(app.windows().size(), 1u);
    auto main = app.get_window("main");
    ASSERT_TRUE(main);
    ASSERT_TRUE(wait_for_page(*main, "casement://localhost/index.html"));
    // Joined with bars, no child elements, no text and no scripts give "0||0"; a body with one
    // paragraph "Hi" and no script would give "1|Hi|0".
    EXPECT_EQ(run_script(*main, "return [document.body.children.length, document.body.textContent.trim(), "
                                 "document.scripts.length].join('|');").value(),
              "0||0");
    EXPECT_EQ(main->title().value(), "Vorpel");
    EXPECT_TRUE(wait_for(*main, "true") && main->is_maximized().value());
    EXPECT_TRUE(main->is_visible().value());
    EXPECT_NE(app.try_state<UpdateSlot>(), nullptr);
    EXPECT_NE(app.try_state<SolvakSlot>(), nullptr);

    // Restored, it takes its own size; it never gets smaller than the minimum.
    ASSERT_TRUE(main->unmaximize());
    // Polls up to 100 times 20 ms, about two seconds, because a window manager may apply the
    // change after unmaximize has returned. When the time runs out the loop just ends and the size
    // check below decides.
    for (int i = 0; i < 100 && main->is_maximized().value(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(wait_for(*main, "window.innerWidth === 1280 && window.innerHeight === 800"))
        << run_script(*main, "return [innerWidth, innerHeight];").value_or("?");
    // Both sides are below the minimum, so width and height must each be held, at 480 and 360.
    ASSERT_TRUE(main->set_inner_size({100, 100}));
    EXPECT_TRUE(wait_for(*main, "window.innerWidth === 480 && window.innerHeight === 360"))
        << run_script(*main, "return [innerWidth, innerHeight];").value_or("?");
  });
}

TEST(MainWindow, PersianTitleIsTheWindowTitle) {
  run_shell(std::string(DEFAULT_PANEL_URL), std::string(TITLE_PERSIAN), [](casement::AppHandle& app) {
    auto main = app.get_window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->title().value(), TITLE_PERSIAN);
  });
}

TEST(InitScript, GlobalsReadBackByteForByteBeforeThePageRuns) {
  // Each character here could be changed on its way into a script: quotes and a backslash end or
  // bend a literal, U+2028 and U+2029 are line terminators in JavaScript, and e with U+0301 would
  // become one letter if normalized. The text %41 must not turn into A. The escape \x01 ends at
  // the # because that is no hex digit.
  const std::string panel =
      "https://app.kivor.ir/probe?q=\"'\\%41\t\u2028\u2029e\u0301\u200d\u00a0ورپل\x01#\u200f";
  ScopedEnv env;
  // LC_ALL takes precedence over LC_MESSAGES, so an inherited value would hide the Persian locale.
  // With it unset, fa_IR.UTF-8 must be reported as "fa".
  env.set("LC_ALL", std::nullopt);
  env.set("LC_MESSAGES", "fa_IR.UTF-8");
  run_shell(panel, "Vorpel", [&](casement::AppHandle& app) {
    auto main = app.get_window("main");
    ASSERT_TRUE(main);
    ASSERT_TRUE(wait_for(*main, "window.__probe !== undefined"));
    auto probe = run_script(*main, "return window.__probe;");
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ((*probe)["panel"], panel);
    EXPECT_EQ((*probe)["lang"], "fa");
    EXPECT_EQ((*probe)["api"], "object");
    EXPECT_EQ((*probe)["invoke"], "function");
  });
}

TEST(InitScript, RunsInTheTopFrameOnly) {
  // The outer page and the framed one share an origin, which is what lets the script below read
  // contentWindow.__probe directly; across origins that read would throw.
  const std::string panel = "https://app.kivor.ir/frame?src=https://app.kivor.ir/probe";
  run_shell(panel, "Vorpel", [&](casement::AppHandle& app) {
    auto main = app.get_window("main");
    ASSERT_TRUE(main);
    ASSERT_TRUE(wait_for(*main,
                         "document.getElementById('inner') && document.getElementById('inner').contentWindow.__probe"));
    auto inner = run_script(*main, "return document.getElementById('inner').contentWindow.__probe;");
    ASSERT_TRUE(inner) << inner.error();
    EXPECT_EQ((*inner)["panel"], nullptr);
    EXPECT_EQ((*inner)["api"], "undefined");
    EXPECT_EQ(run_script(*main, "return window.__KV_PANEL_URL;").value(), panel);
  });
}

// Geolocation from the panel host reaches the location service (none here), denial does not.
const char* GEOLOCATION_OUTCOME = R"(
  return await new Promise(resolve => navigator.geolocation.getCurrentPosition(
      () => resolve("position"), error => resolve(error.code === 1 ? "denied" : "allowed"), {timeout: 3000}));)";
const char* NOTIFICATION_OUTCOME = "return await Notification.requestPermission();";

TEST(PermissionPolicy, GeolocationOnlyFromThePanelHost) {
  run_shell("https://app.kivor.ir/app/vorpel", "Vorpel", [](casement::AppHandle& app) {
    auto main = app.get_window("main");
    ASSERT_TRUE(main);
    struct Case {
      std::string page;
      std::string geolocation;
    };
    // The host alone decides: another port on app.kivor.ir is still allowed, while a sibling
    // subdomain or a foreign host with the very same path is denied.
    const Case cases[] = {
        {"https://app.kivor.ir/app/vorpel", "allowed"},
        {"https://app.kivor.ir:8443/other", "allowed"},
        {"https://other.example/app/vorpel", "denied"},
        {"https://standalone.kivor.ir/app/vorpel", "denied"},
    };
    for (const auto& c : cases) {
      ASSERT_TRUE(main->navigate(c.page));
      // Without this wait the script could still run in the page of the previous case and report
      // that page's outcome.
      ASSERT_TRUE(wait_for_page(*main, c.page)) << c.page;
      EXPECT_EQ(run_script(*main, GEOLOCATION_OUTCOME).value_or("error"), c.geolocation) << c.page;
    }
    // Back on the panel host, where geolocation was allowed, so the notification denial below
    // cannot come from a foreign page.
    ASSERT_TRUE(main->navigate("https://app.kivor.ir/app/vorpel"));
    ASSERT_TRUE(wait_for_page(*main, "https://app.kivor.ir/app/vorpel"));
    EXPECT_EQ(run_script(*main, NOTIFICATION_OUTCOME).value_or("error"), "denied");
  });
}

}  // namespace
}  // namespace kivor
