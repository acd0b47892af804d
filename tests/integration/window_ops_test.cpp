// Window operations called from a thread that is not the GUI thread (the test's own).
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <thread>

#include "harness.hpp"

namespace kivor {
namespace {

using test::open_window;
using test::run_app;
using test::settles;
using test::run_script;
using test::wait_for;
using test::wait_for_page;

// One window goes through all its states in turn, and each is undone and awaited before the next,
// so that a late change from one step cannot be read as the result of another.
TEST(WindowOperations, CarriedOutOnTheGuiThreadFromAWorker) {
  const int code = run_app([](casement::AppHandle& app) {
    auto window = open_window(app, "main", "https://app.kivor.ir/one");
    ASSERT_TRUE(wait_for_page(window, "https://app.kivor.ir/one"));
    EXPECT_EQ(window.url().value(), "https://app.kivor.ir/one");

    ASSERT_TRUE(window.set_inner_size({900, 700}));
    // Success of a setter only means that the request was taken; the size is polled until the
    // window manager has applied it.
    EXPECT_TRUE(settles([&] { return window.inner_size(); }, casement::LogicalSize{900, 700}));
    EXPECT_TRUE(window.center());

    ASSERT_TRUE(window.set_decorations(false));
    EXPECT_EQ(window.is_decorated().value(), false);
    ASSERT_TRUE(window.set_decorations(true));
    EXPECT_EQ(window.is_decorated().value(), true);

    ASSERT_TRUE(window.maximize());
    EXPECT_TRUE(settles([&] { return window.is_maximized(); }, true));
    ASSERT_TRUE(window.unmaximize());
    EXPECT_TRUE(settles([&] { return window.is_maximized(); }, false));

    ASSERT_TRUE(window.set_fullscreen(true));
    EXPECT_TRUE(settles([&] { return window.is_fullscreen(); }, true));
    ASSERT_TRUE(window.set_fullscreen(false));
    EXPECT_TRUE(settles([&] { return window.is_fullscreen(); }, false));

    ASSERT_TRUE(window.hide());
    EXPECT_EQ(window.is_visible().value(), false);
    ASSERT_TRUE(window.show());
    EXPECT_EQ(window.is_visible().value(), true);
    ASSERT_TRUE(window.set_focus());
    EXPECT_TRUE(settles([&] { return window.is_focused(); }, true));

    ASSERT_TRUE(window.navigate("https://app.kivor.ir/two"));
    EXPECT_TRUE(wait_for_page(window, "https://app.kivor.ir/two"));

    ASSERT_TRUE(run_script(window, "localStorage.setItem('k', 'v'); return 1;"));
    ASSERT_TRUE(window.clear_all_browsing_data());
    // Local storage belongs to the origin, and this address has the same one, so the key would
    // still be readable here if clearing had left it in place.
    ASSERT_TRUE(window.navigate("https://app.kivor.ir/three"));
    ASSERT_TRUE(wait_for_page(window, "https://app.kivor.ir/three"));
    EXPECT_EQ(run_script(window, "return localStorage.getItem('k');").value(), nullptr);

    bool ran = false;
    // `ran` is set inside the callback and read right after the call, so this also checks that
    // `with_webview` waits for its callback.
    ASSERT_TRUE(window.with_webview([&](WebKitWebView* view) { ran = WEBKIT_IS_WEB_VIEW(view); }));
    EXPECT_TRUE(ran);

    auto second = open_window(app, "second", "https://app.kivor.ir/one");
    ASSERT_TRUE(second.close());
    // The handle is used again only after the label is gone, so that `show` meets a closed window
    // and not one still closing. It must then answer with an error.
    EXPECT_TRUE(settles([&] { return std::optional<bool>(app.get_window("second").has_value()); }, false));
    EXPECT_EQ(second.show().error(), "the window is closed");
    // Labels are unique among open windows, and a second `main` is refused without touching the
    // first.
    EXPECT_EQ(app.build_window(casement::WindowBuilder("main", casement::ExternalUrl{"about:blank"})).error(),
              "a window labelled `main` already exists");
    EXPECT_TRUE(app.request_exit(7));
  });
  // The code given to `request_exit` is what `run_app` returns.
  EXPECT_EQ(code, 7);
}

TEST(WindowOperations, FocusEventsReachTheHandler) {
  run_app([](casement::AppHandle& app) {
    auto first = open_window(app, "first", "https://app.kivor.ir/one");
    // Atomic, so that the handler can count on another thread while this one polls.
    std::atomic<int> focused{0}, unfocused{0};
    first.on_window_event([&](casement::WindowEvent event) {
      (event == casement::WindowEvent::focused ? focused : unfocused)++;
    });
    ASSERT_TRUE(first.set_focus());
    EXPECT_TRUE(settles([&] { return std::optional<bool>(focused > 0); }, true));
    // Focusing a second window is what makes the first one lose focus.
    auto second = open_window(app, "second", "https://app.kivor.ir/one");
    ASSERT_TRUE(second.set_focus());
    EXPECT_TRUE(settles([&] { return std::optional<bool>(unfocused > 0); }, true));
    (void)second.close();
    (void)first.close();
  });
}

TEST(WindowOperations, TheLoopEndsWithZeroWhenTheLastWindowCloses) {
  // Declared outside the callback so that the result can still be checked after `run_app` has
  // returned.
  std::atomic<bool> loop_gone{false};
  const int code = run_app([&](casement::AppHandle& app) {
    auto window = open_window(app, "only", "https://app.kivor.ir/one");
    ASSERT_TRUE(window.close());
    ASSERT_TRUE(settles([&] { return std::optional<bool>(app.get_window("only").has_value()); }, false));
    // A refused exit request is taken as the sign that the loop has ended by itself.
    loop_gone = settles([&] { return std::optional<bool>(!app.request_exit(5)); }, true);
  });
  EXPECT_TRUE(loop_gone);
  // The code is 0 and not 5, so no request made while polling decided how the loop ended.
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kivor
