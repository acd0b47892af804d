// The menu plugin from pages: menus built and read back, shown as a window's
// menu bar and as a popup, and their items chosen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "harness.hpp"

namespace kivor {
namespace {

using nlohmann::json;
using test::answered;
using test::invoke;
using test::invoke_script;
using test::refused;
using test::run_app;
using test::run_script;
using test::wait_for;

const std::string PAGE = "https://app.kivor.ir/menus";

casement::Window open_page(casement::AppHandle& app) { return test::open_page(app, "main", PAGE); }

// Makes an entry; answers its resource id.
json make(const casement::Window& window, const std::string& kind, const json& options) {
  // A successful "new" answers an array whose first element is the resource id. The expectation
  // does not stop the test, so on a refusal the caller gets a null json, and the dumped answer in
  // the failure message tells why.
  auto made = invoke(window, "plugin:menu|new", {{"kind", kind}, {"options", options}});
  EXPECT_TRUE(made.contains("ok") && made["ok"].is_array()) << made.dump();
  return made.contains("ok") ? made["ok"][0] : json();
}

json menu_call(const casement::Window& window, const std::string& command, const json& args) {
  return invoke(window, "plugin:menu|" + command, args);
}

// The shape in which the plugin names an entry in the answers of "items", "get" and "remove_at";
// comparing whole objects also catches a wrong kind or a surplus key.
json handle(const json& rid, const std::string& id, const std::string& kind) {
  return {{"rid", rid}, {"id", id}, {"kind", kind}};
}

// ---- the widgets, looked at on the GUI thread ------------------------------

std::string label_of(GtkWidget* item) {
  // An item's child is either the label itself or a container that holds the label beside other
  // parts, such as an icon. An item without a child, or a container without a label, gives an
  // empty string, because the GTK type checks are false for null.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_LABEL(child)) return gtk_label_get_text(GTK_LABEL(child));
  std::string text;
  if (GTK_IS_CONTAINER(child)) {
    GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* part = parts; part; part = part->next) {
      if (GTK_IS_LABEL(part->data)) text = gtk_label_get_text(GTK_LABEL(part->data));
    }
    // gtk_container_get_children hands over a new list, so the list must be freed, but the widgets
    // in it still belong to the container.
    g_list_free(parts);
  }
  return text;
}

// Copies the children into a vector so that callers need not free a GList. The pointers are
// borrowed: use them on the GUI thread and only while the container still holds the widgets.
std::vector<GtkWidget*> children_of(GtkWidget* shell) {
  std::vector<GtkWidget*> children;
  GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* child = list; child; child = child->next) children.push_back(GTK_WIDGET(child->data));
  g_list_free(list);
  return children;
}

std::vector<std::string> labels_in(GtkWidget* shell) {
  std::vector<std::string> labels;
  for (GtkWidget* child : children_of(shell)) {
    // Separators carry no text of their own, so they are written as "----"; a list such as Open,
    // ----, Late then shows both the order and the divisions.
    labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(child) ? "----" : label_of(child));
  }
  return labels;
}

GtkWidget* item_labelled(GtkWidget* shell, const std::string& text) {
  for (GtkWidget* child : children_of(shell)) {
    // Separators are skipped before their label is asked for. The match is exact, so after a
    // rename to "Open…" the old text "Open" finds nothing, and with equal labels the first one
    // wins.
    if (!GTK_IS_SEPARATOR_MENU_ITEM(child) && label_of(child) == text) return child;
  }
  return nullptr;
}

// The size of the icon that the item labelled `text` shows; 0 by 0 for none.
std::pair<int, int> icon_size(GtkWidget* shell, const std::string& text) {
  GtkWidget* item = shell ? item_labelled(shell, text) : nullptr;
  GtkWidget* row = item ? gtk_bin_get_child(GTK_BIN(item)) : nullptr;
  // Minus one by minus one means that there is no such item or that its row has no image part.
  // That differs from 0 by 0, where the image widget is there but shows no pixbuf, as after an
  // icon has been cleared.
  if (!row || !GTK_IS_CONTAINER(row)) return {-1, -1};
  for (GtkWidget* part : children_of(row)) {
    if (!GTK_IS_IMAGE(part)) continue;
    // The storage type is asked first because gtk_image_get_pixbuf is only meant for images that
    // hold a pixbuf or nothing; an image filled in another way counts here as having none.
    GdkPixbuf* pixbuf = gtk_image_get_storage_type(GTK_IMAGE(part)) == GTK_IMAGE_PIXBUF
                            ? gtk_image_get_pixbuf(GTK_IMAGE(part))
                            : nullptr;
    if (!pixbuf) return {0, 0};
    return {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
  }
  return {-1, -1};
}

GtkWidget* menu_bar_of(WebKitWebView* view) {
  GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view));
  // The bar is looked for among the siblings of the webview, so both must sit in the same GtkBox.
  // A webview with another kind of parent is taken to have no bar.
  if (!GTK_IS_BOX(parent)) return nullptr;
  for (GtkWidget* child : children_of(parent)) {
    if (GTK_IS_MENU_BAR(child)) return child;
  }
  return nullptr;
}

GtkWidget* submenu_of(GtkWidget* shell, const std::string& text) {
  // A null shell is let through as null, so lookups can be nested: icon_size(submenu_of(bar,
  // "View"), "Picture") gives minus ones instead of crashing when View is missing.
  GtkWidget* item = shell ? item_labelled(shell, text) : nullptr;
  return item ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
}

// Runs `look` with the window's menu bar (null when it has none) on the GUI thread.
template <class Look>
void with_menu_bar(const casement::Window& window, Look look) {
  // An ASSERT inside look leaves only look, not the test that called this helper. The failure is
  // still recorded, but the lines after the call go on running, so they must not rely on what look
  // would have checked.
  ASSERT_TRUE(window.with_webview([&](WebKitWebView* view) { look(menu_bar_of(view), view); }));
}

// The listener looks up window.__heard anew for each event, so a test can empty the list by
// assigning a new array without having to listen again.
const std::string LISTEN_FOR_MENU_EVENTS =
    "window.__heard = []; await window.__CASEMENT__.event.listen('casement://menu-event', "
    "(e) => window.__heard.push(e.payload.id)); return true;";

bool page_heard(const casement::Window& window, const std::string& id) {
  // Dumping the id as JSON puts it in quotes and escapes it, so open becomes
  // window.__heard.includes("open"). The wait is needed because a choice made in a widget reaches
  // the page asynchronously.
  return wait_for(window, "window.__heard.includes(" + json(id).dump() + ")");
}

// ---- tests -----------------------------------------------------------------

TEST(MenuPlugin, EntriesKeepTheirStateAndOrder) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app);
    const json bold = make(main, "check", {{"id", "bold"}, {"text", "Bold"}, {"checked", true}});
    const json open = make(main, "normal", {{"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}});
    // The items come in three forms: an existing entry as a [rid, kind] pair, and two new entries
    // described in place, one of them predefined. The menu below adds the other two forms, a bare
    // resource id and an object with a rid.
    const json format = make(main, "submenu",
                             {{"id", "format"},
                              {"text", "Format"},
                              {"items",
                               {{bold, "check"},
                                {{"kind", "predefined"}, {"item", "separator"}},
                                {{"kind", "normal"}, {"id", "plain"}, {"text", "Plain"}}}}});
    const json menu = make(main, "menu", {{"id", "top"}, {"items", {open, {{"rid", format}}}}});

    const json items = menu_call(main, "items", {{"rid", menu}});
    ASSERT_EQ(items["ok"].size(), 2u) << items.dump();
    const std::string open_id = items["ok"][0]["id"];
    // No id was given for this entry, so one is made up that starts with its kind. Its exact value
    // is not fixed, which is why the test reads it back before comparing the handles.
    EXPECT_TRUE(open_id.starts_with("normal-")) << open_id;
    EXPECT_EQ(items,
              answered(json::array({handle(open, open_id, "normal"), handle(format, "format", "submenu")})));

    // The search starts at the top menu, but "plain" sits one level down in the Format submenu, so
    // "get" must look into submenus. An id found nowhere answers null and is not an error.
    const json plain = menu_call(main, "get", {{"rid", menu}, {"id", "plain"}})["ok"]["rid"];
    EXPECT_EQ(menu_call(main, "text", {{"rid", plain}}), answered("Plain"));
    EXPECT_EQ(menu_call(main, "get", {{"rid", menu}, {"id", "nothing"}}), answered(nullptr));

    EXPECT_EQ(menu_call(main, "is_checked", {{"rid", bold}}), answered(true));
    EXPECT_EQ(menu_call(main, "set_checked", {{"rid", bold}, {"checked", false}}), answered(nullptr));
    // The kind may be passed along or left out; when it is given it must match the entry, and a
    // wrong one is refused, as the table in the next test shows.
    EXPECT_EQ(menu_call(main, "is_checked", {{"rid", bold}, {"kind", "check"}}), answered(false));
    EXPECT_EQ(menu_call(main, "is_enabled", {{"rid", format}}), answered(true));
    EXPECT_EQ(menu_call(main, "set_enabled", {{"rid", format}, {"enabled", false}}), answered(nullptr));
    EXPECT_EQ(menu_call(main, "is_enabled", {{"rid", format}}), answered(false));
    // Only the text changes; the id stays "bold", as the handle that remove_at gives back further
    // down confirms.
    EXPECT_EQ(menu_call(main, "set_text", {{"rid", bold}, {"text", "Heavy"}}), answered(nullptr));
    EXPECT_EQ(menu_call(main, "text", {{"rid", bold}}), answered("Heavy"));

    // Order: prepend, insert at a position, remove by handle and by position.
    const json first = make(main, "normal", {{"id", "first"}});
    const json last = make(main, "normal", {{"id", "last"}});
    // Format holds bold, a separator and plain. After the prepend it holds four entries, so
    // position 4 is one past the end and still valid: first, bold, separator, plain, last.
    EXPECT_EQ(menu_call(main, "prepend", {{"rid", format}, {"items", {first}}}), answered(nullptr));
    EXPECT_EQ(
        menu_call(main, "insert", {{"rid", format}, {"kind", "submenu"}, {"items", {last}}, {"position", 4}}),
        answered(nullptr));
    auto ids = [&] {
      std::vector<std::string> found;
      // The answer is kept in a named variable because a range-for over menu_call(...)["ok"] would
      // walk through a temporary that is already destroyed. Each call of ids asks the plugin
      // again, so it shows the present state.
      const json items = menu_call(main, "items", {{"rid", format}});
      for (const auto& item : items["ok"]) found.push_back(item["id"]);
      return found;
    };
    // Fatal, since the index lookups below would read past the end of a shorter list.
    ASSERT_EQ(ids().size(), 5u);
    EXPECT_EQ(ids()[0], "first");
    // "predefined-" is 11 characters long, so this compares just the prefix of the separator's
    // made-up id.
    EXPECT_EQ(ids()[2].substr(0, 11), "predefined-");
    EXPECT_EQ(ids()[4], "last");
    // Removing first leaves bold, separator, plain, last. Position 0 is then bold, whose handle
    // comes back with the same resource id it was made with, and three entries remain with last at
    // index 2.
    EXPECT_EQ(menu_call(main, "remove", {{"rid", format}, {"item", {first, "normal"}}}), answered(nullptr));
    EXPECT_EQ(menu_call(main, "remove_at", {{"rid", format}, {"position", 0}}),
              answered(handle(bold, "bold", "check")));
    EXPECT_EQ(ids().size(), 3u);
    EXPECT_EQ(ids()[2], "last");

    // A closed entry that a menu still holds gets a new handle when it is read back.
    EXPECT_EQ(invoke(main, "plugin:resources|close", {{"rid", last}}), answered(nullptr));
    // The entry was made without a text, so the new handle must answer an empty string, which
    // shows that it leads to a living entry. The old number must not come back.
    const json again = menu_call(main, "get", {{"rid", format}, {"id", "last"}})["ok"];
    EXPECT_NE(again["rid"], last);
    EXPECT_EQ(menu_call(main, "text", {{"rid", again["rid"]}}), answered(""));

    const json defaults = menu_call(main, "create_default", json::object())["ok"];
    // Index 1 is the second submenu of the default menu, Edit, after File.
    const json edit = menu_call(main, "items", {{"rid", defaults[0]}})["ok"][1]["rid"];
    EXPECT_EQ(menu_call(main, "text", {{"rid", edit}}), answered("Edit"));
    std::vector<std::string> edit_items;
    const json edit_handles = menu_call(main, "items", {{"rid", edit}});
    for (const auto& item : edit_handles["ok"]) {
      // Asking a separator for its text is refused, so that answer has no "ok" key and value()
      // falls back to "----".
      edit_items.push_back(menu_call(main, "text", {{"rid", item["rid"]}}).value("ok", "----"));
    }
    EXPECT_EQ(edit_items, (std::vector<std::string>{"Undo", "Redo", "----", "Cut", "Copy", "Paste", "----",
                                                    "Select All"}));
  });
}

TEST(MenuPlugin, MistakesAreRefusedWithTheReason) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app);
    // These entries serve the whole table: check c is in submenu s, which is in menu m, while the
    // separator stands alone. The image is a real resource of another kind, one pixel of four
    // bytes, for the rows that need a valid id which is no menu entry.
    const json check = make(main, "check", {{"id", "c"}});
    const json sub = make(main, "submenu", {{"id", "s"}, {"items", {check}}});
    const json menu = make(main, "menu", {{"id", "m"}, {"items", {sub}}});
    const json separator = make(main, "predefined", {{"id", "sep"}, {"item", "separator"}});
    const json image =
        invoke(main, "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}})["ok"];
    struct Case {
      std::string command;
      // The expected value is the whole refusal, so the wording of each message is part of what
      // the pages can rely on.
      json args, expected;
    };
    // Items are counted from 1 in the messages, positions from 0. Submenu s holds one entry, so
    // insert accepts 0 to 1, the end included, but remove_at only 0. In "items", [check, "check"]
    // is read as two items, not as one [rid, kind] pair, hence the complaint about item 2. The
    // "wrap" row would close a circle: a new submenu that holds s is put into s itself.
    const Case cases[] = {
        {"new",
         {{"kind", "radio"}},
         refused(
             "invalid args `kind` for command `plugin:menu|new`: unknown kind `radio`; one of menu, submenu, "
             "normal, check, icon, predefined")},
        {"new",
         {{"kind", "check"}, {"options", {{"checked", "yes"}}}},
         refused("invalid args `options` for command `plugin:menu|new`: `checked` expected a boolean")},
        {"new",
         {{"kind", "predefined"}, {"options", {{"item", "teleport"}}}},
         refused("invalid args `options` for command `plugin:menu|new`: unknown predefined item `teleport`")},
        {"new",
         {{"kind", "normal"}, {"options", {{"accelerator", "Ctrl+"}}}},
         refused(
             "invalid args `options` for command `plugin:menu|new`: invalid accelerator `Ctrl+`: no key")},
        {"new",
         {{"kind", "icon"}, {"options", {{"icon", check}}}},
         refused("invalid args `options` for command `plugin:menu|new`: resource " + check.dump() +
                 " is not an image")},
        {"new",
         {{"kind", "menu"}, {"options", {{"items", {{{"text", "no kind"}}}}}}},
         refused("invalid args `options` for command `plugin:menu|new`: `items`: item 1: a new item needs "
                 "its `kind`")},
        {"new",
         {{"kind", "submenu"}, {"options", {{"items", {menu}}}}},
         refused("invalid args `options` for command `plugin:menu|new`: the menu `m` cannot be an item of "
                 "another menu; make it a submenu")},
        {"append",
         {{"rid", sub}, {"items", {{{"kind", "submenu"}, {"id", "wrap"}, {"items", {sub}}}}}},
         refused("the submenu `wrap` cannot go into the submenu `s`, which it holds")},
        {"append",
         {{"rid", sub}, {"items", {menu}}},
         refused("the menu `m` cannot be an item of another menu; make it a submenu")},
        {"append", {{"rid", sub}, {"items", {sub}}}, refused("the submenu `s` cannot go into itself")},
        {"append", {{"rid", check}, {"items", json::array()}}, refused("the check item `c` holds no items")},
        {"append",
         {{"rid", sub}, {"items", {4000000000}}},
         refused("invalid args `items` for command `plugin:menu|append`: item 1: unknown resource id "
                 "4000000000")},
        {"append",
         {{"rid", sub}, {"items", {check, "check"}}},
         refused(
             "invalid args `items` for command `plugin:menu|append`: item 2: expected a resource id, a [rid, "
             "kind] pair or an object with a `rid`")},
        {"append",
         {{"rid", sub}, {"kind", "menu"}, {"items", json::array()}},
         refused("the submenu `s` is of kind `submenu`, not `menu`")},
        {"insert",
         {{"rid", sub}, {"items", {separator}}, {"position", 2}},
         refused("invalid args `position` for command `plugin:menu|insert`: expected a whole number from 0 "
                 "to 1")},
        {"remove", {{"rid", menu}, {"item", check}}, refused("the check item `c` is not in the menu `m`")},
        {"remove_at",
         {{"rid", sub}, {"position", 1}},
         refused("invalid args `position` for command `plugin:menu|remove_at`: expected a whole number from "
                 "0 to 0")},
        {"text", {{"rid", menu}}, refused("the menu `m` has no text")},
        {"set_text", {{"rid", separator}, {"text", "x"}}, refused("the separator item `sep` has no text")},
        {"is_checked", {{"rid", sub}}, refused("the submenu `s` cannot be checked")},
        {"set_enabled",
         {{"rid", menu}, {"enabled", false}},
         refused("the menu `m` cannot be enabled or disabled")},
        {"set_accelerator",
         {{"rid", check}, {"accelerator", "Hyper+K"}},
         refused("invalid accelerator `Hyper+K`: unknown modifier `Hyper`")},
        {"set_accelerator",
         {{"rid", separator}, {"accelerator", "Ctrl+K"}},
         refused("the separator item `sep` takes no accelerator")},
        {"set_icon", {{"rid", check}, {"icon", image}}, refused("the check item `c` takes no icon")},
        {"text", {{"rid", image}}, refused("resource " + image.dump() + " is not a menu or a menu item")},
        {"set_as_window_menu", {{"rid", sub}}, refused("the submenu `s` is not a menu")},
        {"set_as_window_menu",
         {{"rid", menu}, {"window", "elsewhere"}},
         refused("window not found: elsewhere")},
        {"popup",
         {{"rid", menu}, {"at", {{"x", 1}}}},
         refused("invalid args `at` for command `plugin:menu|popup`: expected an object {x, y} of numbers")},
        {"set_as_app_menu", {{"rid", menu}}, refused("`set_as_app_menu` is not available on Linux")},
        {"set_as_help_menu_for_nsapp",
         {{"rid", sub}},
         refused("`set_as_help_menu_for_nsapp` is not available on Linux")},
        {"set_as_windows_menu_for_nsapp",
         {{"rid", sub}},
         refused("`set_as_windows_menu_for_nsapp` is not available on Linux")},
    };
    // All rows run against the same entries, so a refused request that took partial effect would
    // disturb later rows: had one of the appends gone through, the insert range would read 0 to 2.
    for (const auto& c : cases) {
      EXPECT_EQ(menu_call(main, c.command, c.args), c.expected) << c.command << " " << c.args.dump();
    }
    // Nothing of a refused request stays behind.
    EXPECT_EQ(menu_call(main, "items", {{"rid", sub}}), answered(json::array({handle(check, "c", "check")})));
  });
}

TEST(MenuPlugin, AWindowMenuBarSitsAboveThePageAndItsItemsReachThePage) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app);
    // Listening starts before any item can be chosen, so that no event is missed.
    ASSERT_TRUE(run_script(main, LISTEN_FOR_MENU_EVENTS));
    // Must be read before the menu is set: the bar takes its room from the webview, and the
    // smaller inner height is how the page itself shows that the bar is there.
    const int height_before = run_script(main, "return window.innerHeight;").value();
    const json open = make(main, "normal", {{"id", "open"}, {"text", "Open"}});
    const json bold = make(main, "check", {{"id", "bold"}, {"text", "Bold"}});
    const json file = make(main, "submenu", {{"text", "File"}, {"items", {open, bold}}});
    // The picture needs four bytes for each pixel, 32 times 32 times 4, which is 4096 values. It
    // is larger than a menu icon on purpose, so that the scaling below has something to do.
    const json picture =
        invoke(main, "plugin:image|new",
               {{"rgba", std::vector<int>(32 * 32 * 4, 200)}, {"width", 32}, {"height", 32}})["ok"];
    const json view =
        make(main, "submenu",
             {{"text", "View"},
              {"items", {{{"kind", "icon"}, {"id", "pic"}, {"text", "Picture"}, {"icon", picture}}}}});
    const json menu = make(main, "menu", {{"items", {file, view}}});
    ASSERT_EQ(menu_call(main, "set_as_window_menu", {{"rid", menu}}), answered(nullptr));
    // The new layout reaches the page some time after the call has answered, so the height is
    // waited for and not read once.
    EXPECT_TRUE(wait_for(main, "window.innerHeight < " + std::to_string(height_before)));

    with_menu_bar(main, [](GtkWidget* bar, WebKitWebView*) {
      ASSERT_TRUE(bar);
      EXPECT_TRUE(gtk_widget_get_visible(bar));
      EXPECT_EQ(labels_in(bar), (std::vector<std::string>{"File", "View"}));
      EXPECT_EQ(icon_size(submenu_of(bar, "View"), "Picture"), (std::pair{16, 16}));  // made to fit a menu
      GtkWidget* file_menu = submenu_of(bar, "File");
      ASSERT_TRUE(file_menu);
      EXPECT_EQ(labels_in(file_menu), (std::vector<std::string>{"Open", "Bold"}));
      // Activating the item emits the same signal as a click, so this takes the path of a user's
      // choice. Open comes first and bold second, and the full list of heard ids further down
      // relies on that order.
      gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(file_menu, "Open")));
      gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(file_menu, "Bold")));
    });
    EXPECT_TRUE(page_heard(main, "open"));
    EXPECT_TRUE(page_heard(main, "bold"));
    EXPECT_EQ(menu_call(main, "is_checked", {{"rid", bold}}), answered(true));  // the model follows the click

    // Changes reach the widgets that show the entries.
    ASSERT_EQ(menu_call(main, "set_text", {{"rid", open}, {"text", "Open…"}}), answered(nullptr));
    // The click has checked bold and this unchecks it through the plugin. No further "bold" may be
    // heard for it, which the exact list below proves.
    ASSERT_EQ(menu_call(main, "set_checked", {{"rid", bold}, {"checked", false}}), answered(nullptr));
    ASSERT_EQ(menu_call(main, "set_enabled", {{"rid", open}, {"enabled", false}}), answered(nullptr));
    // The bar is already on show, so the new entries must appear in the living widgets. File goes
    // from Open…, Bold to Open…, Bold, separator, Late, and the removal that follows takes Bold
    // out again.
    ASSERT_EQ(menu_call(main, "append",
                        {{"rid", file},
                         {"items",
                          {{{"kind", "predefined"}, {"item", "separator"}},
                           {{"kind", "normal"}, {"id", "late"}, {"text", "Late"}}}}}),
              answered(nullptr));
    ASSERT_EQ(menu_call(main, "remove", {{"rid", file}, {"item", bold}}), answered(nullptr));
    // The entry is disabled at this moment; setting the shortcut is accepted all the same, and it
    // starts to work once the entry is enabled again.
    ASSERT_EQ(menu_call(main, "set_accelerator", {{"rid", open}, {"accelerator", "CmdOrCtrl+Shift+K"}}),
              answered(nullptr));
    with_menu_bar(main, [](GtkWidget* bar, WebKitWebView* view) {
      GtkWidget* file_menu = submenu_of(bar, "File");
      ASSERT_TRUE(file_menu);
      EXPECT_EQ(labels_in(file_menu), (std::vector<std::string>{"Open…", "----", "Late"}));
      EXPECT_FALSE(gtk_widget_get_sensitive(item_labelled(file_menu, "Open…")));
      // Late was added after the bar had been built, so choosing it shows that entries added later
      // are also connected to the event.
      gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(file_menu, "Late")));
      // The shortcut is bound in the window, but not for an item that is disabled.
      GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
      EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_k,
                                             GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    });
    // Late was chosen last, so waiting for it first gives any unwanted earlier event time to
    // arrive before the whole list is compared.
    EXPECT_TRUE(page_heard(main, "late"));
    // Marks set by the page are no choices of the user: nobody hears of them.
    EXPECT_EQ(run_script(main, "return window.__heard;").value(), json({"open", "bold", "late"}));
    ASSERT_EQ(menu_call(main, "set_enabled", {{"rid", open}, {"enabled", true}}), answered(nullptr));
    // The list still holds "open" from the first click; without emptying it the wait below would
    // succeed at once, whatever the shortcut did.
    ASSERT_TRUE(run_script(main, "window.__heard = []; return true;"));
    with_menu_bar(main, [](GtkWidget*, WebKitWebView* view) {
      GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
      // The return value is true only when an accelerator was found and handled the key. On Linux
      // CmdOrCtrl stands for Control, hence Control and Shift with k.
      EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_k,
                                            GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    });
    EXPECT_TRUE(page_heard(main, "open"));

    // Picture was described inside its submenu and never got a handle in this test, so one is
    // fetched by id through the top menu.
    const json pic = menu_call(main, "get", {{"rid", menu}, {"id", "pic"}})["ok"]["rid"];
    ASSERT_EQ(menu_call(main, "set_icon", {{"rid", pic}, {"icon", nullptr}}), answered(nullptr));
    with_menu_bar(main, [](GtkWidget* bar, WebKitWebView*) {
      // Clearing the icon leaves the image widget in the row but empties it, so the answer is 0 by
      // 0 and not minus one.
      EXPECT_EQ(icon_size(submenu_of(bar, "View"), "Picture"), (std::pair{0, 0}));
    });

    // A second menu takes the place of the first; the page still answers calls.
    const json other = menu_call(main, "create_default", json::object())["ok"][0];
    // Here the window is named by its label; the first call left it out and the menu went to the
    // window that made the call.
    ASSERT_EQ(menu_call(main, "set_as_window_menu", {{"rid", other}, {"window", "main"}}), answered(nullptr));
    with_menu_bar(main, [](GtkWidget* bar, WebKitWebView* view) {
      ASSERT_TRUE(bar);
      EXPECT_EQ(labels_in(bar), (std::vector<std::string>{"File", "Edit", "Window"}));
      EXPECT_EQ(labels_in(submenu_of(bar, "Window")),
                (std::vector<std::string>{"Minimize", "Maximize", "----", "Close Window"}));
      EXPECT_EQ(children_of(gtk_widget_get_parent(GTK_WIDGET(view))).size(), 2u);  // one bar and the webview
    });
    EXPECT_EQ(invoke(main, "plugin:app|name"), answered("Kivor-vorpel"));
  });
}

TEST(MenuPlugin, APopupOpensInTheWindowAndItsItemsReachThePage) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app);
    ASSERT_TRUE(run_script(main, LISTEN_FOR_MENU_EVENTS));
    // One menu serves both placements, so the second pass also shows that a menu can be opened
    // again after it was closed.
    const json menu =
        make(main, "menu", {{"items", {{{"kind", "normal"}, {"id", "rename"}, {"text", "Rename"}}}}});
    struct Placement {
      const char* where;
      json args;
      // Empty when the position cannot be foretold: at the pointer, the place depends on where the
      // pointer happens to be, so only the content is checked.
      std::optional<std::pair<int, int>> point;  // in the webview
    };
    // The half pixel in y is expected at 31, and with the tolerance of two pixels used below
    // anything from 29 to 33 passes.
    const Placement placements[] = {
        {"at a point", {{"rid", menu}, {"at", {{"x", 40}, {"y", 30.5}}}}, std::pair{40, 31}},
        {"at the pointer", {{"rid", menu}}, std::nullopt},
    };
    for (const auto& [where, args, point] : placements) {
      ASSERT_EQ(menu_call(main, "popup", args), answered(nullptr)) << where;
      ASSERT_TRUE(main.with_webview([&](WebKitWebView* view) {
        // Unlike the list of a container's children, this one belongs to GTK and must not be freed
        // or changed.
        GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(view));
        // Exactly one on the second pass too, so the popup of the first pass must not remain
        // attached beside the new one.
        ASSERT_EQ(g_list_length(menus), 1u) << where;
        GtkWidget* popup = GTK_WIDGET(menus->data);
        EXPECT_TRUE(gtk_widget_get_visible(popup)) << where;
        if (point) {
          int view_x = 0, view_y = 0, popup_x = 0, popup_y = 0;
          // Both origins are in root window coordinates, so their difference is the popup's place
          // inside the webview, wherever the main window stands. The popup's toplevel is used
          // because a menu is drawn in a window of its own.
          gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view)), &view_x, &view_y);
          gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(popup)), &popup_x, &popup_y);
          EXPECT_NEAR(popup_x - view_x, point->first, 2) << where;
          EXPECT_NEAR(popup_y - view_y, point->second, 2) << where;
        }
        EXPECT_EQ(labels_in(popup), std::vector<std::string>{"Rename"});
        gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(popup, "Rename")));
        // Activating an item this way only emits its signal and leaves the menu open, so it is
        // closed here by hand, as a real click would do.
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(popup));
      }));
      EXPECT_TRUE(page_heard(main, "rename")) << where;
      // Emptied for the next placement, whose wait would otherwise be met by the "rename" of this
      // one.
      EXPECT_TRUE(run_script(main, "window.__heard = []; return true;"));
    }
    // A closed popup is gone.
    auto open_popups = [&]() -> std::optional<guint> {
      // Starts at 1 so that a look that never ran cannot pass for "no popups"; a failed call gives
      // nullopt, which does not equal 0 either.
      guint count = 1;
      if (!main.with_webview([&](WebKitWebView* view) {
            count = g_list_length(gtk_menu_get_for_attach_widget(GTK_WIDGET(view)));
          })) {
        return std::nullopt;
      }
      return count;
    };
    // The function itself is handed over, not its result, so that the count can be taken again
    // until it reaches 0.
    EXPECT_TRUE(test::settles(open_popups, 0u));
  });
}

}  // namespace
}  // namespace kivor
