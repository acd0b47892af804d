// The window and webview plugins asked from a page about real windows.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "harness.hpp"

namespace kivor {
namespace {

using nlohmann::json;
using test::answered;
using test::invoke_script;
using test::refused;
using test::settles;
using test::wait_for_page;

// Every window built by `open_sized` loads this one address, so the windows in a test differ only
// by label, title and size.
const std::string PAGE = "https://app.kivor.ir/window-plugin";

// A window that cannot be built ends the test with an exception, because a function that returns a
// value cannot use the ASSERT macros. A page that does not load is recorded as a failure, but the
// window is still returned.
casement::Window open_sized(casement::AppHandle& app, const std::string& label, const std::string& title,
                            double width, double height) {
  auto window = app.build_window(
      casement::WindowBuilder(label, casement::ExternalUrl{PAGE}).title(title).inner_size(width, height));
  if (!window) throw std::runtime_error("cannot open window " + label + ": " + window.error());
  EXPECT_TRUE(wait_for_page(*window, PAGE));
  return *window;
}

// Runs `operation` on the GUI thread with the window's toolkit window.
void with_gtk_window(const casement::Window& window, void (*operation)(GtkWindow*)) {
  // The operation is a plain function pointer, so only lambdas without captures can be passed to
  // the helper. GTK calls belong on the GUI thread, which is why each goes through `with_webview`.
  ASSERT_TRUE(window.with_webview([operation](WebKitWebView* view) {
    operation(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
  }));
}

// What the page is answered by the plugin command, once the window manager has caught up.
bool comes_to(const casement::Window& page, const std::string& command, const std::string& args,
              const json& expected) {
  // The page asks again on each try and the whole answer is compared, so a refusal never counts as
  // a match. `args` is script text, which is why keys may stand without quotes, as in `{label:
  // 'nope'}`.
  return settles([&] { return std::optional<json>(invoke_script(page, command, args)); }, answered(expected));
}

// An answer without `ok` is recorded as a failure together with the command and its arguments, and
// null is returned in its place.
json ok_of(const casement::Window& page, const std::string& command, const std::string& args = "{}") {
  const json answer = invoke_script(page, command, args);
  EXPECT_TRUE(answer.contains("ok")) << command << " " << args << " " << answer.dump();
  return answer.value("ok", json());
}

// Whether the area at `position` of `size` lies within the area at `outer_position` of `outer_size`.
bool holds(const json& outer_position, const json& outer_size, const json& position, const json& size) {
  // Edges may touch. An outer area at (100, 100) of 640 by 510 holds one at (100, 130) of 640 by
  // 480: the corners are in order, the right edges are both 740 and the bottom edges both 610.
  const int left = outer_position["x"], top = outer_position["y"];
  const int x = position["x"], y = position["y"];
  return left <= x && top <= y && x + int(size["width"]) <= left + int(outer_size["width"]) &&
         y + int(size["height"]) <= top + int(outer_size["height"]);
}

TEST(WindowPlugin, QueriesAnswerWhatTheWindowsAre) {
  test::run_app([](casement::AppHandle& app) {
    auto main = open_sized(app, "main", "Kivor main", 640, 480);
    open_sized(app, "kivor-game", "Game", 500, 400);
    // The second window may have taken the focus when it opened. The table expects `main` focused
    // and `kivor-game` not, so the focus is put back and awaited first.
    ASSERT_TRUE(main.set_focus());
    ASSERT_TRUE(settles([&] { return main.is_focused(); }, true));
    const json size_640 = {{"width", 640}, {"height", 480}};
    const json size_500 = {{"width", 500}, {"height", 400}};
    struct Case {
      std::string command, args;
      json expected;
    };
    // A label that is missing or null means the calling window, while one of the wrong type is
    // refused before any lookup. Both lists are expected in label order, `kivor-game` before
    // `main`, although `main` was opened first. A point outside all monitors gives null and not
    // the nearest monitor. The window and webview plugins each have their own text for an unknown
    // label.
    const Case cases[] = {
        {"plugin:window|title", "{}", answered("Kivor main")},
        {"plugin:window|title", "{label: 'kivor-game'}", answered("Game")},
        {"plugin:window|title", "{label: null}", answered("Kivor main")},
        {"plugin:window|title", "{label: 'nope'}", refused("window not found: nope")},
        {"plugin:window|is_maximized", "{label: 5}",
         refused("invalid args `label` for command `plugin:window|is_maximized`: expected a string")},
        {"plugin:window|inner_size", "{}", answered(size_640)},
        {"plugin:window|inner_size", "{label: 'kivor-game'}", answered(size_500)},
        {"plugin:window|scale_factor", "{}", answered(1)},
        {"plugin:window|is_focused", "{}", answered(true)},
        {"plugin:window|is_focused", "{label: 'kivor-game'}", answered(false)},
        {"plugin:window|is_visible", "{}", answered(true)},
        {"plugin:window|is_enabled", "{}", answered(true)},
        {"plugin:window|is_closable", "{}", answered(true)},
        {"plugin:window|is_decorated", "{}", answered(true)},
        {"plugin:window|is_resizable", "{}", answered(true)},
        {"plugin:window|is_minimizable", "{}", answered(true)},
        {"plugin:window|is_maximizable", "{}", answered(true)},
        {"plugin:window|is_maximized", "{}", answered(false)},
        {"plugin:window|is_minimized", "{}", answered(false)},
        {"plugin:window|is_fullscreen", "{}", answered(false)},
        {"plugin:window|is_always_on_top", "{}", answered(false)},
        {"plugin:window|get_all_windows", "{}", answered({"kivor-game", "main"})},
        {"plugin:window|monitor_from_point", "{x: -100000, y: -100000}", answered(nullptr)},
        {"plugin:window|monitor_from_point", "{x: 1}",
         refused("invalid args `y` for command `plugin:window|monitor_from_point`: missing required key y")},
        {"plugin:window|monitor_from_point", "{x: '1', y: 1}",
         refused("invalid args `x` for command `plugin:window|monitor_from_point`: expected a number")},
        {"plugin:window|activity_name", "{}", refused("`activity_name` is not available on Linux")},
        {"plugin:window|scene_identifier", "{}", refused("`scene_identifier` is not available on Linux")},
        {"plugin:webview|get_all_webviews", "{}",
         answered({{{"label", "kivor-game"}, {"windowLabel", "kivor-game"}},
                   {{"label", "main"}, {"windowLabel", "main"}}})},
        {"plugin:webview|webview_position", "{}", answered({{"x", 0}, {"y", 0}})},
        {"plugin:webview|webview_size", "{}", answered(size_640)},
        {"plugin:webview|webview_size", "{label: 'kivor-game'}", answered(size_500)},
        {"plugin:webview|webview_size", "{label: 'nope'}", refused("webview not found: nope")},
        // The shell never turns on developer extras.
        {"plugin:webview|internal_toggle_devtools", "{}",
         refused("the developer tools are not enabled in this webview")},
    };
    // Every question comes from the page of `main`, so empty arguments are about `main`.
    for (const auto& c : cases)
      EXPECT_EQ(invoke_script(main, c.command, c.args), c.expected) << c.command << " " << c.args;
  });
}

TEST(WindowPlugin, TheFrameHoldsTheClientAreaAndAMonitorHoldsTheWindow) {
  test::run_app([](casement::AppHandle& app) {
    auto main = open_sized(app, "main", "Kivor main", 640, 480);
    // The window manager's frame is known once it has framed the window.
    ASSERT_TRUE(settles(
        [&] { return std::optional<bool>(ok_of(main, "plugin:window|outer_size")["height"] > 480); }, true));
    // Read only after the outer height has passed 480, when the frame is known; earlier the outer
    // and inner areas could still be the same.
    const json inner_position = ok_of(main, "plugin:window|inner_position");
    const json inner_size = ok_of(main, "plugin:window|inner_size");
    const json outer_position = ok_of(main, "plugin:window|outer_position");
    const json outer_size = ok_of(main, "plugin:window|outer_size");
    EXPECT_TRUE(holds(outer_position, outer_size, inner_position, inner_size))
        << outer_position << outer_size << inner_position << inner_size;
    EXPECT_LT(outer_position["y"], inner_position["y"]);  // the title bar

    const json monitor = ok_of(main, "plugin:window|current_monitor");
    ASSERT_TRUE(monitor.is_object()) << monitor;
    // The client area is what must fit on the monitor, and the work area must lie inside the
    // monitor in turn.
    EXPECT_TRUE(holds(monitor["position"], monitor["size"], inner_position, inner_size)) << monitor;
    EXPECT_TRUE(holds(monitor["position"], monitor["size"], monitor["workArea"]["position"],
                      monitor["workArea"]["size"]))
        << monitor;
    EXPECT_EQ(monitor["scaleFactor"], 1);
    const json all = ok_of(main, "plugin:window|available_monitors");
    // The entries are compared as whole objects, so the current monitor has to be described in the
    // same way as in the list.
    EXPECT_NE(std::find(all.begin(), all.end(), monitor), all.end()) << all;
    const json primary = ok_of(main, "plugin:window|primary_monitor");
    // A display need not have a primary monitor, so null is accepted; any other answer has to be
    // in the list.
    EXPECT_TRUE(primary.is_null() || std::find(all.begin(), all.end(), primary) != all.end()) << primary;

    // The pointer, put on the window's client area, is there and on its monitor.
    const int x = int(inner_position["x"]) + 10, y = int(inner_position["y"]) + 20;
    // The pointer is placed in screen coordinates. The position reported by the plugin can be used
    // unchanged because the scale factor was found to be 1 above. The offsets of 10 and 20 keep
    // the point well inside the 640 by 480 client area.
    ASSERT_TRUE(main.with_webview([x, y](WebKitWebView* view) {
      GdkDevice* pointer =
          gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view))));
      gdk_device_warp(pointer, gtk_widget_get_screen(GTK_WIDGET(view)), x, y);
    }));
    const json point = {{"x", x}, {"y", y}};
    // The display server moves the pointer in its own time, so the position is polled.
    EXPECT_TRUE(comes_to(main, "plugin:window|cursor_position", "{}", point));
    // The JSON text of the point is also a valid script object, so it can serve as the arguments.
    EXPECT_EQ(invoke_script(main, "plugin:window|monitor_from_point", point.dump()), answered(monitor));
  });
}

TEST(WindowPlugin, StatesFollowTheWindowManager) {
  test::run_app([](casement::AppHandle& app) {
    auto main = open_sized(app, "main", "Kivor main", 640, 480);
    const std::string toggle = "plugin:window|internal_toggle_maximize";
    EXPECT_EQ(invoke_script(main, toggle), answered(nullptr));
    // The new state must be seen before the next toggle, as a toggle sent too early could still
    // find the window not maximized and ask for the same thing again.
    EXPECT_TRUE(comes_to(main, "plugin:window|is_maximized", "{}", true));
    // The exact width depends on the monitor, so it only has to exceed the 640 the window started
    // with.
    EXPECT_GT(ok_of(main, "plugin:window|inner_size")["width"], 640);
    EXPECT_EQ(invoke_script(main, toggle), answered(nullptr));
    EXPECT_TRUE(comes_to(main, "plugin:window|is_maximized", "{}", false));
    // The second toggle must bring back the size from before, not merely end the maximized state.
    EXPECT_TRUE(comes_to(main, "plugin:window|inner_size", "{}", {{"width", 640}, {"height", 480}}));

    // A window of fixed size is neither maximizable nor maximized by the toggle.
    with_gtk_window(main, [](GtkWindow* window) { gtk_window_set_resizable(window, FALSE); });
    EXPECT_EQ(invoke_script(main, "plugin:window|is_maximizable"), answered(false));
    // Minimizing does not depend on whether the window can be resized.
    EXPECT_EQ(invoke_script(main, "plugin:window|is_minimizable"), answered(true));
    // The toggle on a fixed-size window is a silent no-op: it answers null, like a toggle that
    // worked, and not an error.
    EXPECT_EQ(invoke_script(main, toggle), answered(nullptr));
    EXPECT_EQ(invoke_script(main, "plugin:window|is_maximized"), answered(false));

    // Kept above, asked while the window is hidden, then taken back while the window manager has it.
    with_gtk_window(main, [](GtkWindow* window) {
      // Hiding comes first, so the request to stay above is made while the window is not on
      // screen.
      gtk_widget_hide(GTK_WIDGET(window));
      gtk_window_set_keep_above(window, TRUE);
    });
    EXPECT_EQ(invoke_script(main, "plugin:window|is_visible"), answered(false));
    // The hidden window must already answer true, from the request alone and with no waiting.
    EXPECT_EQ(invoke_script(main, "plugin:window|is_always_on_top"), answered(true));
    with_gtk_window(main, [](GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); });
    EXPECT_EQ(invoke_script(main, "plugin:window|is_visible"), answered(true));
    // Once the window is shown again, the answer has to hold with the window manager's view of it
    // as well, which may take a moment to arrive.
    EXPECT_TRUE(comes_to(main, "plugin:window|is_always_on_top", "{}", true));
    with_gtk_window(main, [](GtkWindow* window) { gtk_window_set_keep_above(window, FALSE); });
    EXPECT_TRUE(comes_to(main, "plugin:window|is_always_on_top", "{}", false));

    // Minimizing goes through the window manager too, so both directions are polled.
    with_gtk_window(main, [](GtkWindow* window) { gtk_window_iconify(window); });
    EXPECT_TRUE(comes_to(main, "plugin:window|is_minimized", "{}", true));
    with_gtk_window(main, [](GtkWindow* window) { gtk_window_deiconify(window); });
    EXPECT_TRUE(comes_to(main, "plugin:window|is_minimized", "{}", false));
  });
}

TEST(WindowPlugin, ThemeFollowsTheToolkitSettings) {
  test::run_app([](casement::AppHandle& app) {
    auto main = open_sized(app, "main", "Kivor main", 640, 480);
    struct Case {
      bool prefer_dark;
      const char* theme_name;
      const char* expected;
    };
    // Dark follows either from the preference or from a name that ends in `-dark` in any letter
    // case. `Kivor-Test-DARK` is therefore dark, while `Darkish` is light, since having the word
    // somewhere in the name is not enough.
    const Case cases[] = {
        {false, "Adwaita", "light"},
        {true, "Adwaita", "dark"},
        {false, "Adwaita-dark", "dark"},
        {false, "Kivor-Test-DARK", "dark"},
        {false, "Darkish", "light"},
    };
    for (const auto& c : cases) {
      // Both settings are written for every case, so none inherits a value from the case before.
      // The null at the end closes the variable list of names and values that `g_object_set`
      // reads.
      ASSERT_TRUE(main.with_webview([c](WebKitWebView* view) {
        g_object_set(gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(view))),
                     "gtk-application-prefer-dark-theme", c.prefer_dark, "gtk-theme-name", c.theme_name,
                     nullptr);
      }));
      // Asked once without polling, so the theme must follow the settings as they stand at the
      // time of the question.
      EXPECT_EQ(invoke_script(main, "plugin:window|theme"), answered(c.expected)) << c.theme_name;
    }
    // The settings object belongs to the screen and not to the window, so values left in it would
    // reach later tests in this process.
    ASSERT_TRUE(main.with_webview([](WebKitWebView* view) {
      gtk_settings_reset_property(gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(view))),
                                  "gtk-application-prefer-dark-theme");
      gtk_settings_reset_property(gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(view))),
                                  "gtk-theme-name");
    }));
  });
}

TEST(WebviewPlugin, DevtoolsToggleWhereDeveloperExtrasAreOn) {
  test::run_app([](casement::AppHandle& app) {
    auto main = open_sized(app, "main", "Kivor main", 640, 480);
    ASSERT_TRUE(main.with_webview([](WebKitWebView* view) {
      // WebKit leaves developer extras off by default, and the toggle is refused until they are
      // on.
      webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    }));
    // The inspector's own web view serves as the sign that it is open: a null pointer becomes
    // false. If the call itself fails, `open` also stays false.
    auto inspector_open = [&] {
      bool open = false;
      (void)main.with_webview([&open](WebKitWebView* view) {
        open = webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view));
      });
      return std::optional<bool>(open);
    };
    const std::string toggle = "plugin:webview|internal_toggle_devtools";
    EXPECT_EQ(invoke_script(main, toggle), answered(nullptr));
    EXPECT_TRUE(settles(inspector_open, true));
    // The same command closes the inspector, and it is sent only after the inspector was seen
    // open, so that it cannot act on the earlier state.
    EXPECT_EQ(invoke_script(main, toggle), answered(nullptr));
    EXPECT_TRUE(settles(inspector_open, false));
  });
}

}  // namespace
}  // namespace kivor
