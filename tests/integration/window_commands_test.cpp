// The window, gate and app-window commands called from pages in real windows.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <thread>

#include "harness.hpp"
#include "kivor/settings.hpp"
#include "main/window_control.hpp"

namespace kivor {
namespace {

using nlohmann::json;
using test::invoke;
using test::refused;
using test::settles;
using test::open_page;
using test::run_app;
using test::run_script;
using test::wait_for_page;

// The host in this address is the one the window and gate commands accept; the tests that want a
// refusal use another host or another window label.
const std::string PANEL_PAGE = "https://app.kivor.ir/app/vorpel";

// A command with nothing to return answers an object whose `ok` is null. Comparing the whole
// object means an error answer cannot pass for success.
const json ANSWERED_NULL = {{"ok", nullptr}};

// The optional always holds a value here; it gives `settles` the same kind of probe result as the
// window queries do, something that holds either a value or nothing.
std::optional<bool> window_exists(const casement::AppHandle& app, const std::string& label) {
  return app.get_window(label).has_value();
}

// Three calls to the same op take the window out of maximized, out of full screen and then from a
// normal state. Each starting state is awaited before the call, since otherwise the later check
// for `false` could pass before the window manager had applied it.
TEST(WindowCtl, SizeLeavesMaximizedAndFullScreenWithDefaultsAndBounds) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL_PAGE);
    ASSERT_TRUE(main.maximize());
    ASSERT_TRUE(settles([&] { return main.is_maximized(); }, true));
    // With neither width nor height given, the size falls back to 1280 by 800.
    EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", "size"}}), ANSWERED_NULL);
    EXPECT_TRUE(settles([&] { return main.is_maximized(); }, false));
    EXPECT_TRUE(settles([&] { return main.inner_size(); }, casement::LogicalSize{1280, 800}));

    ASSERT_TRUE(main.set_fullscreen(true));
    ASSERT_TRUE(settles([&] { return main.is_fullscreen(); }, true));
    // Both values lie under the lower bounds, so the width of 100 is raised to 320 and the height
    // of 100 to 240. The call still succeeds instead of being refused.
    EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", "size"}, {"width", 100}, {"height", 100}}), ANSWERED_NULL);
    EXPECT_TRUE(settles([&] { return main.is_fullscreen(); }, false));
    EXPECT_TRUE(settles([&] { return main.inner_size(); }, casement::LogicalSize{320, 240}));

    // A fractional width is accepted and 900.4 comes out as 900. A null height counts as one not
    // given, so it becomes the default 800, not the 240 the window had before.
    EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", "size"}, {"width", 900.4}, {"height", nullptr}}), ANSWERED_NULL);
    EXPECT_TRUE(settles([&] { return main.inner_size(); }, casement::LogicalSize{900, 800}));
  });
}

// Where the window manager has put the window's frame, read back from X, and
// whether that is the middle of its monitor's work area (within a few pixels).
std::expected<bool, std::string> frame_is_centred(const casement::Window& window) {
  // Written by the callback through a reference and read after `with_webview` returns, so the
  // callback must have finished by then.
  bool centred = false;
  auto read = window.with_webview([&](WebKitWebView* view) {
    // The toplevel's surface is needed, because the web view is a child widget and its own surface
    // says nothing of the window's frame.
    GdkWindow* surface = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    GdkRectangle frame{};
    // The extents include the title bar and borders the window manager adds, in root window
    // coordinates, so what is tested is the centring of the whole frame and not of the page.
    gdk_window_get_frame_extents(surface, &frame);
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface), &area);
    // For example, in a work area 1920 wide starting at 0, a frame 640 wide belongs at (1920 -
    // 640) / 2 = 640, and anything from 637 to 643 is accepted. Adding `area.x` and `area.y` keeps
    // this right on a monitor or work area that does not start at the origin.
    const int x = area.x + (area.width - frame.width) / 2;
    const int y = area.y + (area.height - frame.height) / 2;
    centred = std::abs(frame.x - x) <= 3 && std::abs(frame.y - y) <= 3;
  });
  // A failed read is passed on as an error, so that it is not mistaken for a window that is off
  // centre.
  if (!read) return std::unexpected(read.error());
  return centred;
}

TEST(WindowCtl, SizeCentresTheWindowForItsNewSizeFromAnyState) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL_PAGE);
    ASSERT_TRUE(main.maximize());
    ASSERT_TRUE(settles([&] { return main.is_maximized(); }, true));
    EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", "size"}, {"width", 640}, {"height", 400}}), ANSWERED_NULL);
    EXPECT_TRUE(settles([&] { return main.inner_size(); }, casement::LogicalSize{640, 400}));
    EXPECT_TRUE(settles([&] { return frame_is_centred(main); }, true)) << "from maximized";

    // A normal window somewhere else, sized up: centred for the new size, not the old one.
    ASSERT_TRUE(main.set_inner_size({400, 300}));
    // The small size has to be in place before the move, so that a late resize does not mix with
    // the new position.
    ASSERT_TRUE(settles([&] { return main.inner_size(); }, casement::LogicalSize{400, 300}));
    ASSERT_TRUE(main.with_webview([](WebKitWebView* view) {
      gtk_window_move(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), 30, 40);
    }));
    // Waiting until the frame has left the middle proves that the move took effect. Without it,
    // the check after the next call could be met by the position left over from the step before.
    ASSERT_TRUE(settles([&] { return frame_is_centred(main); }, false));
    // Growing from 400 by 300 while keeping the old centred corner would leave the frame 300
    // pixels off across and 200 down, far beyond the 3 allowed, so centring for the old size
    // cannot pass.
    EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", "size"}, {"width", 1000}, {"height", 700}}), ANSWERED_NULL);
    EXPECT_TRUE(settles([&] { return main.inner_size(); }, casement::LogicalSize{1000, 700}));
    EXPECT_TRUE(settles([&] { return frame_is_centred(main); }, true)) << "from normal";

    ASSERT_TRUE(main.set_fullscreen(true));
    ASSERT_TRUE(settles([&] { return main.is_fullscreen(); }, true));
    EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", "size"}, {"width", 800}, {"height", 500}}), ANSWERED_NULL);
    EXPECT_TRUE(settles([&] { return main.inner_size(); }, casement::LogicalSize{800, 500}));
    EXPECT_TRUE(settles([&] { return frame_is_centred(main); }, true)) << "from full screen";
  });
}

TEST(WindowCtl, UnknownOpLeavesTheWindowAsItWas) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL_PAGE);
    ASSERT_TRUE(main.set_inner_size({700, 500}));
    ASSERT_TRUE(settles([&] { return main.inner_size(); }, casement::LogicalSize{700, 500}));
    // Ops are matched exactly, letter case included, and an empty op is just another unknown one.
    // A width is sent along to show that a refused call does not apply its other arguments.
    for (const char* op : {"Size", "CLOSE", "hide", "minimize", ""}) {
      EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", op}, {"width", 1000}}),
                refused("kivor_window_ctl: unknown op"))
          << op;
    }
    // Read once without waiting, because the window had already settled at this size and none of
    // the refused calls should have changed it.
    EXPECT_EQ(main.inner_size().value(), (casement::LogicalSize{700, 500}));
    EXPECT_EQ(main.is_visible().value(), true);
    EXPECT_EQ(main.is_maximized().value(), false);
  });
}

TEST(WindowCtl, FramesMaximizesFillsTheScreenAndCloses) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL_PAGE);
    // Decorations are read back at once after the answer, while the maximized, full screen and
    // focused states below are polled because the window manager applies them in its own time.
    EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", "frameless"}}), ANSWERED_NULL);
    EXPECT_EQ(main.is_decorated().value(), false);
    EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", "framed"}}), ANSWERED_NULL);
    EXPECT_EQ(main.is_decorated().value(), true);
    EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", "maximize"}}), ANSWERED_NULL);
    EXPECT_TRUE(settles([&] { return main.is_maximized(); }, true));
    // Full screen is asked for while the window is still maximized, so the op has to work from
    // that state too.
    EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", "fullscreen"}}), ANSWERED_NULL);
    EXPECT_TRUE(settles([&] { return main.is_fullscreen(); }, true));

    // This second window takes the focus from `main`. Only once that is seen does `front` have
    // something to change.
    auto other = open_page(app, "private-x", "https://app.kivor.ir/other");
    ASSERT_TRUE(settles([&] { return other.is_focused(); }, true));
    EXPECT_EQ(invoke(main, "kivor_window_ctl", {{"op", "front"}}), ANSWERED_NULL);
    EXPECT_TRUE(settles([&] { return main.is_focused(); }, true));

    // Straight to the body: a page that asks for its own window to close never sees the answer, and
    // its task could outlive the application of this test.
    EXPECT_TRUE(kivor_window_ctl(other, "close", std::nullopt, std::nullopt));
    EXPECT_TRUE(settles([&] { return window_exists(app, "private-x"); }, false));
  });
}

TEST(OpenWindow, RefusesAddressesOffThePanelHost) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL_PAGE);
    // The scheme counts as well as the host: plain http to the right host is refused as foreign,
    // and so is a sibling subdomain. An address without a scheme is not resolved against the
    // calling page, so `/app/vorpel` is a bad address, as is the empty string.
    const std::pair<std::string, std::string> cases[] = {
        {"http://app.kivor.ir/app/vorpel", "kivor_open_window: foreign host refused"},
        {"https://other.example/app/vorpel", "kivor_open_window: foreign host refused"},
        {"https://standalone.kivor.ir/app/vorpel", "kivor_open_window: foreign host refused"},
        {"/app/vorpel", "kivor_open_window: bad address"},
        {"", "kivor_open_window: bad address"},
    };
    for (const auto& [url, text] : cases) {
      EXPECT_EQ(invoke(main, "kivor_open_window", {{"url", url}, {"label", "private-refused"}}), refused(text)) << url;
    }
    // Only `main` is left, so no refusal came after a window had already been built.
    EXPECT_EQ(app.windows().size(), 1u);
  });
}

TEST(OpenWindow, ANewWindowWithLabelTitleSizeAndThePanelAddress) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL_PAGE);
    // The label loses its `!` and becomes `kivor-battle-7`. The address is normalized on the way:
    // scheme and host go to lower case and the space in the query becomes `%20`, which is the form
    // awaited below.
    EXPECT_EQ(invoke(main, "kivor_open_window",
                     {{"url", "HTTPS://APP.kivor.ir/probe?x=a b"},
                      {"label", "kivor-battle-7!"},
                      {"title", "Battle 7"},
                      {"width", 700},
                      {"height", 500}}),
              ANSWERED_NULL);
    // The lookup needs no polling, as the window must be registered by the time the command has
    // answered.
    auto battle = app.get_window("kivor-battle-7");
    ASSERT_TRUE(battle);
    ASSERT_TRUE(wait_for_page(*battle, "https://app.kivor.ir/probe?x=a%20b"));
    EXPECT_EQ(battle->title().value(), "Battle 7");
    EXPECT_TRUE(settles([&] { return battle->inner_size(); }, casement::LogicalSize{700, 500}));
    EXPECT_EQ(battle->is_maximized().value(), false);
    EXPECT_TRUE(settles([&] { return battle->is_focused(); }, true));
    auto probe = run_script(*battle, "return window.__probe;");
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ((*probe)["panel"], std::string(DEFAULT_PANEL_URL));
    EXPECT_EQ((*probe)["lang"], nullptr);  // no boot language in further windows
    EXPECT_EQ(run_script(*battle, "return window.__KIVOR_DESKTOP_BRIDGE_INSTALLED__ === true;").value(), true);
    // It may call commands, but it is not the shell's own page.
    EXPECT_EQ(invoke(*battle, "kivor_app_ready", json::object()), refused("ready: not the application's own page"));

    // A port does not make the host foreign. The size is raised to 480 by 360, a higher floor than
    // the 320 by 240 of the `size` op, and an empty title is kept as given, not replaced by the
    // default one.
    EXPECT_EQ(invoke(main, "kivor_open_window",
                     {{"url", "https://app.kivor.ir:8443/x"},
                      {"label", "private-small"},
                      {"width", 100},
                      {"height", 100},
                      {"title", ""}}),
              ANSWERED_NULL);
    auto small = app.get_window("private-small");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->title().value(), "");
    EXPECT_TRUE(settles([&] { return small->inner_size(); }, casement::LogicalSize{480, 360}));
  });
}

TEST(OpenWindow, TheDefaultLabelGetsThePlatformWordAndNoCommands) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL_PAGE);
    // Nothing usable is left of the label `!!`, so the window gets the default `kivor-game`. Title
    // and size are missing too and take their defaults.
    EXPECT_EQ(invoke(main, "kivor_open_window", {{"url", "https://app.kivor.ir/game"}, {"label", "!!"}}),
              ANSWERED_NULL);
    auto game = app.get_window("kivor-game");
    ASSERT_TRUE(game);
    ASSERT_TRUE(wait_for_page(*game, "https://app.kivor.ir/game"));
    EXPECT_EQ(game->title().value(), "کیوار");
    EXPECT_TRUE(settles([&] { return game->inner_size(); }, casement::LogicalSize{1280, 800}));
    // This refusal comes from the access list, by label, before the command runs. The
    // `kivor-battle-7` window above passes that list and is turned away by the command itself,
    // with a different text.
    EXPECT_EQ(invoke(*game, "kivor_app_ready", json::object()), refused("Command kivor_app_ready not allowed by ACL"));
    EXPECT_EQ(invoke(*game, "kivor_open_window", {{"url", "https://app.kivor.ir/x"}}),
              refused("Command kivor_open_window not allowed by ACL"));
  });
}

TEST(OpenWindow, ConcurrentOpensOfOneLabelGiveOneWindowAndNullEach) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL_PAGE);
    // All three calls are started before any is awaited, so the later ones can arrive while the
    // first window is still being built. Each promise turns into an `ok` or `error` object, so one
    // failure would show in the array and not reject the whole `Promise.all`.
    auto answers = run_script(main, R"(
      const open = () => window.__CASEMENT__.core.invoke('kivor_open_window',
          {url: 'https://app.kivor.ir/battle', label: 'kivor-battle-3'});
      return await Promise.all([open(), open(), open()].map(p => p.then(ok => ({ok}), error => ({error})))); )");
    ASSERT_TRUE(answers) << answers.error();
    EXPECT_EQ(*answers, json::array({ANSWERED_NULL, ANSWERED_NULL, ANSWERED_NULL}));
    // One is `main`, so the three calls together made a single window.
    EXPECT_EQ(app.windows().size(), 2u);
    EXPECT_TRUE(app.get_window("kivor-battle-3"));
  });
}

TEST(OpenWindow, AnOpenLabelIsOnlyBroughtForward) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL_PAGE);
    auto other = open_page(app, "private-x", "https://app.kivor.ir/other");
    // Hidden first, so that being visible afterwards can only come from the call.
    ASSERT_TRUE(main.hide());
    // The label belongs to an open window, so the address and title sent here must be ignored, as
    // the checks on `main` below show. The call may come from another window than the one brought
    // forward.
    EXPECT_EQ(invoke(other, "kivor_open_window",
                     {{"url", "https://app.kivor.ir/elsewhere"}, {"label", "main"}, {"title", "T"}, {"width", 500}}),
              ANSWERED_NULL);
    EXPECT_EQ(main.is_visible().value(), true);
    EXPECT_TRUE(settles([&] { return main.is_focused(); }, true));
    EXPECT_EQ(main.url().value(), PANEL_PAGE);
    EXPECT_EQ(main.title().value(), "main");
    EXPECT_EQ(app.windows().size(), 2u);
  });
}

TEST(GateAndReady, OnlyTheMainWindowOnThePanelHost) {
  run_app([](casement::AppHandle& app) {
    // Path and query play no part in the check; the host and the window's label do.
    auto main = open_page(app, "main", "https://app.kivor.ir/any/path?q=1");
    ASSERT_TRUE(main.hide());
    EXPECT_EQ(invoke(main, "kivor_gate_open", json::object()), ANSWERED_NULL);
    EXPECT_EQ(main.is_visible().value(), true);
    ASSERT_TRUE(main.hide());
    EXPECT_EQ(invoke(main, "kivor_gate_show", json::object()), ANSWERED_NULL);
    EXPECT_EQ(main.is_visible().value(), true);
    EXPECT_EQ(invoke(main, "kivor_app_ready", json::object()), ANSWERED_NULL);

    const json gate_refused = refused("gate: not the application's own page");
    const json ready_refused = refused("ready: not the application's own page");
    // The window keeps its label and only its page changes, which shows that the commands look at
    // the address loaded now and not the one the window was opened with.
    ASSERT_TRUE(main.navigate("https://standalone.kivor.ir/app/vorpel"));
    ASSERT_TRUE(wait_for_page(main, "https://standalone.kivor.ir/app/vorpel"));
    ASSERT_TRUE(main.hide());
    EXPECT_EQ(invoke(main, "kivor_gate_show", json::object()), gate_refused);
    EXPECT_EQ(invoke(main, "kivor_gate_open", json::object()), gate_refused);
    // A refused gate command must not show the window on its way to the refusal.
    EXPECT_EQ(main.is_visible().value(), false);
    EXPECT_EQ(invoke(main, "kivor_app_ready", json::object()), ready_refused);

    // The reverse case: the right page in a window with another label is refused with the same
    // texts.
    auto other = open_page(app, "private-x", PANEL_PAGE);
    EXPECT_EQ(invoke(other, "kivor_gate_show", json::object()), gate_refused);
    EXPECT_EQ(invoke(other, "kivor_app_ready", json::object()), ready_refused);
  });
}

// A valid address would start this test program again; only the refusals run here.
TEST(OpenAppWindow, RefusalsThroughThePage) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL_PAGE);
    // The bare domain is foreign too, not just other subdomains. Unlike those of
    // `kivor_open_window`, these texts carry no command name in front.
    const std::pair<std::string, std::string> cases[] = {
        {"http://app.kivor.ir/app/vorpel", "foreign host refused"},
        {"https://other.example/app/vorpel", "foreign host refused"},
        {"https://kivor.ir/app/vorpel", "foreign host refused"},
        {"app/vorpel", "bad address"},
        {"", "bad address"},
    };
    for (const auto& [url, text] : cases) {
      EXPECT_EQ(invoke(main, "kivor_open_app_window", {{"url", url}}), refused(text)) << url;
    }
    // A missing `url` is caught while the arguments are read, before the address is judged,
    // whereas an empty one gets as far as the address check and is a bad address.
    EXPECT_EQ(invoke(main, "kivor_open_app_window", json::object()),
              refused("invalid args `url` for command `kivor_open_app_window`: command kivor_open_app_window missing "
                      "required key url"));
  });
}

}  // namespace
}  // namespace kivor
