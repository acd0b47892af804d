// Pages stay apart: what one page registers, holds, sends or shows does not
// reach another window's pages, and a page cannot make the framework spend
// unbounded memory on its behalf.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness.hpp"
#include "kivor/settings.hpp"

namespace kivor {
namespace {

using nlohmann::json;
using test::answered;
using test::invoke;
using test::invoke_script;
using test::open_page;
using test::refused;
using test::run_app;
using test::run_script;
using test::wait_for;

const std::string HOST = "https://app.kivor.ir";

// The id is written as JSON, so a numeric rid 7 gives `unknown resource id 7`. The text serves
// both as a whole refusal and as the tail of an `invalid args` message.
std::string unknown(const json& rid) { return "unknown resource id " + rid.dump(); }

// Checks with EXPECT, as gtest's fatal assertions need a void function. An answer without `ok` is
// logged as a failure and comes back as a null rid, so the calls that use it fail after it.
json made_rid(const json& answer) {
  EXPECT_TRUE(answer.contains("ok")) << answer.dump();
  const json& ok = answer.value("ok", json());
  return ok.is_array() ? ok.at(0) : ok;  // menus answer [rid, id]
}

// Looks for a menu bar among the widgets that share a box with the web view. `found` is captured
// by reference and read straight after `with_webview`, so this relies on the callback having run
// by the time that call returns.
bool has_menu_bar(const casement::Window& window) {
  bool found = false;
  EXPECT_TRUE(window.with_webview([&](WebKitWebView* view) {
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view));
    // A web view whose parent is not a box leaves `found` false, which counts as having no menu
    // bar.
    if (!GTK_IS_BOX(parent)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
    for (GList* child = children; child; child = child->next) found = found || GTK_IS_MENU_BAR(child->data);
    // The list returned by `gtk_container_get_children` belongs to the caller, but the widgets in
    // it do not: only the list cells are freed.
    g_list_free(children);
  }));
  return found;
}

// The resident memory of this process, where the framework decodes images.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // `std::stol` skips the blanks after the colon and stops at the unit, so `VmRSS:   51200 kB`
    // gives 51200.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  // Reached when no `VmRSS:` line could be read.
  return -1;
}

// Waiting for `ready` matters: it resolves once a worker is active, and only an active worker can
// answer for the next document. The scope comes back as a full address, so on `HOST` the script
// returns `HOST` followed by a slash.
const std::string REGISTER_WORKER =
    "const registration = await navigator.serviceWorker.register('/worker.js', {scope: '/'});"
    "await navigator.serviceWorker.ready; return registration.scope;";
// The strict comparison turns a missing mark into false, so a page the worker did not make gives a
// plain boolean rather than undefined.
const std::string MADE_BY_WORKER = "return window.__madeByWorker === true;";
const std::string REGISTRATIONS = "return (await navigator.serviceWorker.getRegistrations()).length;";

// Runs the shell twice. The first run proves that the worker takes over pages in the game window
// and then that it reaches neither of the two windows admitted to calls; the second opens the same
// game address and expects no trace of it.
TEST(PageIsolation, AWorkerThatAWindowWithoutCallsRegisteredNeverAnswersForAWindowThatCalls) {
  run_app([](casement::AppHandle& app) {
    auto game = open_page(app, "kivor-game", HOST + "/game");
    // Fatal on purpose: without a registered worker, the checks below that expect none in the
    // other windows would pass while proving nothing.
    ASSERT_EQ(run_script(game, REGISTER_WORKER).value(), json(HOST + "/"));
    // The worker is real: in its own window it makes up the next document.
    test::show(game, HOST + "/game/next");
    ASSERT_EQ(run_script(game, MADE_BY_WORKER).value(), true);

    auto main = open_page(app, "main", std::string(DEFAULT_PANEL_URL));
    EXPECT_EQ(run_script(main, MADE_BY_WORKER).value(), false);
    // A null controller shows that no worker stands behind this page at all, whatever the document
    // it received looks like.
    EXPECT_EQ(run_script(main, "return navigator.serviceWorker.controller === null;").value(), true);
    EXPECT_EQ(run_script(main, REGISTRATIONS).value(), 0);
    // The counterpart of the refusal at the end of this run: the same command is answered here, so
    // the refusal comes from the window and not from the command.
    EXPECT_EQ(invoke(main, "kivor_app_ready"), answered(nullptr));
    // Another window of the panel, admitted to calls, shares the main window's web state, not the game's.
    auto battle = open_page(app, "kivor-battle-1", HOST + "/battle");
    // This page lies on the same host and inside the worker's scope, so a web state shared with
    // the game window would have let the worker make it.
    EXPECT_EQ(run_script(battle, MADE_BY_WORKER).value(), false);
    // Whatever the game window's page is, it still calls nothing.
    EXPECT_EQ(invoke(game, "kivor_app_ready"), refused("Command kivor_app_ready not allowed by ACL"));
  });
  // Nor does the worker outlive the process.
  run_app([](casement::AppHandle& app) {
    auto game = open_page(app, "kivor-game", HOST + "/game");
    EXPECT_EQ(run_script(game, MADE_BY_WORKER).value(), false);
    EXPECT_EQ(run_script(game, REGISTRATIONS).value(), 0);
  });
}

// Where the framework notes that the shared session holds no worker of a window without calls.
std::filesystem::path separate_state_marker(const casement::AppHandle& app) {
  // Built from the running app's own identifier below the user's data directory, so it needs a
  // live `app` to be worked out.
  return std::filesystem::path(g_get_user_data_dir()) / app.context().identity.identifier /
         "casement-separate-web-state";
}

// Three runs over the same data. The first leaves a worker and the marker, and the marker is then
// deleted; the second has to drop that worker, and registers another; the third has to find that
// other one still there.
TEST(PageIsolation, WorkersOfTheSharedSessionFromBeforeItWasKeptApartAreForgottenOnce) {
  // Declared outside the runs because the path is learned from the first app but used between
  // runs, when no app exists.
  std::filesystem::path marker;
  run_app([&](casement::AppHandle& app) {
    auto main = open_page(app, "main", HOST + "/panel");
    ASSERT_EQ(run_script(main, REGISTER_WORKER).value(), json(HOST + "/"));
    marker = separate_state_marker(app);
  });
  // If the first run had not written the marker, deleting it would change nothing and the second
  // run would not test the clearing.
  ASSERT_TRUE(std::filesystem::exists(marker));
  // As a shell that did not keep sessions apart would have left it.
  std::filesystem::remove(marker);
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", HOST + "/panel");
    EXPECT_EQ(run_script(main, MADE_BY_WORKER).value(), false);
    EXPECT_EQ(run_script(main, REGISTRATIONS).value(), 0);
    // Registered after the clearing of this start, so the third run can tell a clearing done once
    // from one done at each start.
    ASSERT_EQ(run_script(main, REGISTER_WORKER).value(), json(HOST + "/"));
  });
  // The second run must have written the marker again; the third run depends on it to leave the
  // workers alone.
  EXPECT_TRUE(std::filesystem::exists(marker));
  // Once only: the workers of the windows that call stay from then on, as they always did.
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", HOST + "/panel");
    EXPECT_EQ(run_script(main, MADE_BY_WORKER).value(), true);
    EXPECT_EQ(run_script(main, REGISTRATIONS).value(), 1);
  });
}

// Follows one cookie through three steps: copied into the game window when that opens, changed
// there without reaching the main window, and gone from both after the shared data is cleared.
TEST(PageIsolation, AWindowWithoutCallsStartsWithTheSharedCookiesAndKeepsItsOwnToItself) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", HOST + "/panel");
    ASSERT_TRUE(run_script(main, "document.cookie = 'who=kivor-user; path=/; secure'; return true;"));
    // Opened only after the cookie is set, since the test expects the game window to start with
    // what the shared session holds at that moment.
    auto game = open_page(app, "kivor-game", HOST + "/game");
    EXPECT_EQ(run_script(game, "return document.cookie;").value(), "who=kivor-user");
    // The same name and path as the main window's cookie, so a common cookie store would show
    // `who=game` in the main window.
    ASSERT_TRUE(run_script(game, "document.cookie = 'who=game; path=/; secure'; return true;"));
    test::show(main, HOST + "/panel/again");
    EXPECT_EQ(run_script(main, "return document.cookie;").value(), "who=kivor-user");
    // Clearing the shared session's data (as signing out does) takes the copies with it.
    ASSERT_TRUE(main.clear_all_browsing_data());
    // Polled instead of read once, so the test does not depend on the game window's copy being
    // gone the moment the main window's clearing returns.
    EXPECT_TRUE(wait_for(game, "document.cookie === ''"));
  });
}

// The main window makes an image, an item and a menu; the battle window, which may call the same
// commands, then tries to use them by id. Afterwards the main window loads another document, which
// must lose access to them too.
TEST(PageIsolation, AnotherPagesImagesAndMenusAreUnknownAndGoWithTheirDocument) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", HOST + "/mine");
    auto battle = open_page(app, "kivor-battle-1", HOST + "/theirs");
    const json image =
        made_rid(invoke(main, "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
    const json item =
        made_rid(invoke(main, "plugin:menu|new", {{"kind", "normal"}, {"options", {{"text", "Secret"}}}}));
    const json menu = made_rid(invoke(main, "plugin:menu|new", {{"kind", "menu"}, {"options", {{"items", {item}}}}}));
    // Belongs to the battle window, so that the `append` case below gets past its own `rid` and is
    // refused for the foreign item alone.
    const json own_menu = made_rid(invoke(battle, "plugin:menu|new", {{"kind", "menu"}}));
    // `expected` is the refusal text only; the loop wraps it with `refused`. All the cases are
    // called from the battle window with ids made by the main one.
    struct Case {
      std::string command;
      json args;
      std::string expected;
    };
    const Case cases[] = {
        {"plugin:image|size", {{"rid", image}}, unknown(image)},
        {"plugin:image|rgba", {{"rid", image}}, unknown(image)},
        {"plugin:resources|close", {{"rid", image}}, unknown(image)},
        {"plugin:resources|close", {{"rid", menu}}, unknown(menu)},
        {"plugin:menu|items", {{"rid", menu}}, unknown(menu)},
        {"plugin:menu|text", {{"rid", item}}, unknown(item)},
        {"plugin:menu|set_text", {{"rid", item}, {"text", "Mine now"}}, unknown(item)},
        {"plugin:menu|set_as_window_menu", {{"rid", menu}}, unknown(menu)},
        {"plugin:menu|append",
         {{"rid", own_menu}, {"items", {item}}},
         "invalid args `items` for command `plugin:menu|append`: item 1: " + unknown(item)},
        {"plugin:menu|new",
         {{"kind", "icon"}, {"options", {{"icon", image}}}},
         "invalid args `options` for command `plugin:menu|new`: " + unknown(image)},
    };
    for (const auto& c : cases) EXPECT_EQ(invoke(battle, c.command, c.args), refused(c.expected)) << c.command;
    // The page that made them still holds them, unchanged.
    EXPECT_EQ(invoke(main, "plugin:image|rgba", {{"rid", image}}), answered({1, 2, 3, 4}));
    // Still `Secret`, so the refused `set_text` from the other window changed nothing before it
    // was turned down.
    EXPECT_EQ(invoke(main, "plugin:menu|text", {{"rid", item}}), answered("Secret"));
    // The bar has to be seen here first, or its absence after the next document loads would prove
    // nothing.
    ASSERT_EQ(invoke(main, "plugin:menu|set_as_window_menu", {{"rid", menu}}), answered(nullptr));
    EXPECT_TRUE(has_menu_bar(main));

    // A later document in the window is another page: the earlier one's resources and menu bar are gone.
    test::show(main, HOST + "/mine/later");
    // The window and its label are the same as before; only the document has changed, so the ids
    // are tied to the document and not to the window.
    EXPECT_EQ(invoke(main, "plugin:image|size", {{"rid", image}}), refused(unknown(image)));
    EXPECT_EQ(invoke(main, "plugin:menu|items", {{"rid", menu}}), refused(unknown(menu)));
    EXPECT_EQ(invoke(main, "plugin:resources|close", {{"rid", item}}), refused(unknown(item)));
    EXPECT_FALSE(has_menu_bar(main));
    // The new page makes its own as before.
    const json later =
        made_rid(invoke(main, "plugin:image|new", {{"rgba", {9, 9, 9, 9}}, {"width", 1}, {"height", 1}}));
    EXPECT_EQ(invoke(main, "plugin:image|size", {{"rid", later}}), answered({{"width", 1}, {"height", 1}}));
  });
}

// Uses a menu that the calling page really owns, so the refusals can only concern the window it is
// meant for.
TEST(PageIsolation, AMenuGoesOnlyIntoTheCallingPagesOwnWindow) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", HOST + "/mine");
    auto battle = open_page(app, "kivor-battle-1", HOST + "/theirs");
    auto game = open_page(app, "kivor-game", HOST + "/game");
    const json item = made_rid(
        invoke(main, "plugin:menu|new", {{"kind", "normal"}, {"options", {{"text", "Quit"}, {"accelerator", "Q"}}}}));
    const json menu = made_rid(invoke(main, "plugin:menu|new", {{"kind", "menu"}, {"options", {{"items", {item}}}}}));
    // One target is a window admitted to calls and the other is not; the refusal is the same for
    // both and names the target.
    for (const std::string label : {"kivor-battle-1", "kivor-game"}) {
      const auto expected = refused("a page may show menus only in its own window, not in `" + label + "`");
      EXPECT_EQ(invoke(main, "plugin:menu|set_as_window_menu", {{"rid", menu}, {"window", label}}), expected);
      EXPECT_EQ(invoke(main, "plugin:menu|popup", {{"rid", menu}, {"window", label}}), expected);
    }
    // Looks at the widgets themselves, since a refusal alone would not show that nothing had been
    // put in place first.
    EXPECT_FALSE(has_menu_bar(battle));
    EXPECT_FALSE(has_menu_bar(game));
    // Naming the page's own window is allowed, so it is the label that decides and not the mere
    // presence of a `window` argument.
    EXPECT_EQ(invoke(main, "plugin:menu|set_as_window_menu", {{"rid", menu}, {"window", "main"}}), answered(nullptr));
    EXPECT_TRUE(has_menu_bar(main));
  });
}

// Each `listen` is awaited, so all four listeners are in place once the script returns true and no
// later event can be missed. Only event names are kept, in `window.__heard`, which the test reads
// back.
const std::string LISTEN_FOR_NATIVE_EVENTS = R"(
  window.__heard = [];
  for (const name of ['casement://menu-event', 'casement://drag-drop', 'kivor://update-progress', 'panel/said']) {
    await window.__CASEMENT__.event.listen(name, e => window.__heard.push(e.event));
  }
  return true;)";

// Adds nothing to `TempHomeTest`; it gives the tests a suite name of their own.
class PageEvents : public test::TempHomeTest {};

TEST_F(PageEvents, PagesCannotSendTheNativeSidesEventsWhichStillGoOut) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", HOST + "/mine");
    auto other = open_page(app, "private-x", HOST + "/other");
    ASSERT_TRUE(run_script(other, LISTEN_FOR_NATIVE_EVENTS));
    // Three names the other page listens for, one made-up name and one bare prefix: the last two
    // show that the refusal goes by prefix, not by a list of known events.
    for (const std::string name : {"casement://menu-event", "casement://drag-drop", "kivor://update-progress",
                                   "casement://anything", "kivor://"}) {
      const auto expected =
          refused("the event `" + name + "` is sent by the native side only; pages may listen for it");
      EXPECT_EQ(invoke(main, "plugin:event|emit", {{"event", name}, {"payload", {{"id", "forged"}}}}), expected);
      EXPECT_EQ(invoke(main, "plugin:event|emit_to", {{"target", "private-x"}, {"event", name}, {"payload", 1}}),
                expected);
    }
    // Names of the page's own stay free.
    EXPECT_EQ(invoke(main, "plugin:event|emit_to", {{"target", "private-x"}, {"event", "panel/said"}, {"payload", 1}}),
              answered(nullptr));
    ASSERT_TRUE(wait_for(other, "window.__heard.includes('panel/said')"));

    // The native side sends them still: a drop, a chunk of an update, a menu choice.
    app.emit_to("private-x", "casement://drag-drop", json{{"paths", {"/tmp/dropped"}}}.dump());
    // The update is announced with a total of 3 and its single chunk answers 3, so one call
    // completes the count. The calls come from `main`, while the progress event is awaited in
    // `other`.
    EXPECT_TRUE(invoke(main, "kivor_update_begin", {{"filename", "shell.deb"}, {"total", 3}}).contains("ok"));
    EXPECT_EQ(invoke(main, "kivor_update_chunk", {{"data", "QUJD"}}), answered(3));
    const json item = made_rid(invoke(other, "plugin:menu|new", {{"kind", "normal"}, {"options", {{"text", "Go"}}}}));
    const json menu = made_rid(invoke(other, "plugin:menu|new", {{"kind", "menu"}, {"options", {{"items", {item}}}}}));
    ASSERT_EQ(invoke(other, "plugin:menu|set_as_window_menu", {{"rid", menu}}), answered(nullptr));
    // Activates the first entry of the menu bar through GTK, standing in for a user's choice; the
    // page has no part in sending the resulting event.
    ASSERT_TRUE(other.with_webview([](WebKitWebView* view) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(GTK_WIDGET(view))));
      for (GList* child = children; child; child = child->next) {
        if (!GTK_IS_MENU_BAR(child->data)) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child->data));
        gtk_menu_item_activate(GTK_MENU_ITEM(items->data));
        g_list_free(items);
      }
      g_list_free(children);
    }));
    // One event from each source makes four. A forged event that had got through would be an extra
    // entry and upset this count or the list below.
    ASSERT_TRUE(wait_for(other, "window.__heard.length === 4"));
    // Sorted because the order of arrival is not what is tested; `slice` copies first, so the
    // page's own list keeps its order.
    auto heard = run_script(other, "return window.__heard.slice().sort();").value();
    EXPECT_EQ(heard, json({"casement://drag-drop", "casement://menu-event", "kivor://update-progress", "panel/said"}));
  });
}

// 16000x16000 is 256,000,000 pixels, almost four times the limit of 67,108,864 (8192x8192). At
// four bytes a pixel, decoding would take about 1 GB, which the time and memory bounds below would
// show.
TEST(PageImages, AHugeImageIsRefusedBeforeItsPixelsAreDecoded) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", HOST + "/mine");
    const std::string too_large = "the image is too large: 16000x16000 pixels, at most 67108864";
    // Taken after the window has opened, so that the cost of opening it is not counted against the
    // images.
    const long before = resident_kib();
    for (const std::string file : {"/bomb.png", "/big.svg"}) {
      const auto asked = std::chrono::steady_clock::now();
      EXPECT_EQ(invoke_script(main, "plugin:image|from_bytes",
                              "new Uint8Array(await (await fetch('" + file + "')).arrayBuffer())"),
                refused(too_large))
          << file;
      // The time includes fetching the file in the page and passing its bytes to the command.
      EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5)) << file;
    }
    // Both files together may add less than 40 MiB, a small fraction of what one decoded image
    // would need.
    EXPECT_LT(resident_kib() - before, 40 * 1024);
    // A picture of a sound size still decodes, SVG too.
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"3\" height=\"2\"/>";
    // Dumping the text as JSON quotes and escapes it, which makes it a valid string literal inside
    // the script.
    const json rid =
        made_rid(invoke_script(main, "plugin:image|from_bytes", "new TextEncoder().encode(" + json(svg).dump() + ")"));
    EXPECT_EQ(invoke(main, "plugin:image|size", {{"rid", rid}}), answered({{"width", 3}, {"height", 2}}));
  });
}

}  // namespace
}  // namespace kivor
