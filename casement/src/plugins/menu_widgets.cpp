/*
 * Turns a tree of menu entries into GTK widgets and keeps the two in step. Each widget carries an
 * EntryWidget as object data, and each entry lists the widgets that show it, so a change to one
 * entry reaches the menu bars and popups that display it. Bars and popups are built by the same
 * recursive code and share one MenuTree per bar or popup. A choice goes from the "activate" signal
 * to activate_item, which either runs a predefined action or sends the menu event to the window.
 * Destroying a widget takes it off its entry's list.
 */
#include "callback_guard.hpp"
#include "casement/json_text.hpp"
#include "plugins/menu_widgets.hpp"

#include <algorithm>
#include <cmath>

namespace casement::detail {

namespace {

constexpr const char* ENTRY_WIDGET_KEY = "casement-menu-entry";
constexpr const char* MENU_BOX_KEY = "casement-menu-box";  // on a window: the box of its menu bar and webview
constexpr const char* MENU_BAR_KEY = "casement-menu-bar";  // on a window: its menu bar
constexpr int ICON_SIDE = 16;

// What the widgets of one menu bar or one popup share.
struct MenuTree {
  // Weak, so that a menu still on screen does not keep the application alive; a choice made after
  // it has gone is dropped in activate_item.
  std::weak_ptr<AppState> app;
  std::string window_label;             // whose pages hear the menu events
  GObjectPtr<GtkAccelGroup> shortcuts;  // none in popups, which only show their shortcuts
};

// What a widget knows of the entry it shows. Holding the entry keeps it alive while the widget is.
struct EntryWidget {
  // The way back, the entry's `widgets`, is made of bare pointers: no cycle of ownership arises,
  // but on_widget_destroy has to take each pointer out in time.
  std::shared_ptr<MenuEntry> entry;
  std::shared_ptr<MenuTree> tree;
  // Null for separators and for the bar or popup itself, which tells update to leave text and
  // shortcut alone.
  GtkAccelLabel* label = nullptr;    // inside the widget
  GtkImage* image = nullptr;         // inside the widget, for icon items
  // Kept apart from the entry's accelerator, because the old key is still needed to disconnect it
  // after the entry has changed.
  std::optional<Accelerator> bound;  // the shortcut connected in the tree's group
};

// The widget must have gone through attach: without the data stored there, this dereferences null.
EntryWidget& entry_widget(GtkWidget* widget) {
  return *static_cast<EntryWidget*>(g_object_get_data(G_OBJECT(widget), ENTRY_WIDGET_KEY));
}

// Object data is released only when the widget is finalized, so the EntryWidget is still there
// during "destroy". If the signal comes a second time, there is nothing left to erase.
void on_widget_destroy(GtkWidget* widget, gpointer) {
  std::erase(entry_widget(widget).entry->widgets, widget);
}

void attach(GtkWidget* widget, EntryWidget known) {
  // Has to come before the next statement, which moves `known` away and leaves its entry pointer
  // empty.
  known.entry->widgets.push_back(widget);
  g_object_set_data_full(G_OBJECT(widget), ENTRY_WIDGET_KEY, new EntryWidget(std::move(known)),
                         [](gpointer data) { delete static_cast<EntryWidget*>(data); });
  g_signal_connect(widget, "destroy", G_CALLBACK(on_widget_destroy), nullptr);
}

// The widget that holds the children of the entry that `widget` shows.
GtkMenuShell* shell_of(GtkWidget* widget) {
  // A menu bar or popup is itself the shell; a submenu's item only points to the menu that holds
  // the children. Other items have no shell, so this is for containers only.
  if (GTK_IS_MENU_SHELL(widget)) return GTK_MENU_SHELL(widget);
  return GTK_MENU_SHELL(gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)));
}

void show_icon(GtkImage* image, const std::shared_ptr<ImageResource>& icon) {
  if (!icon) return gtk_image_clear(image);
  auto pixbuf = pixbuf_of(*icon);
  if (!pixbuf) return gtk_image_clear(image);
  // Icons are scaled down by their longer side and never up. A 64x32 icon becomes 16x8; for 200x4
  // the height comes to 4 * 16 / 200 = 0, which is raised to 1 because a pixbuf cannot have an
  // empty side.
  const int longest = std::max(icon->width, icon->height);
  if (longest > ICON_SIDE) {
    const int width = std::max(1, icon->width * ICON_SIDE / longest);
    const int height = std::max(1, icon->height * ICON_SIDE / longest);
    pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
  }
  // The image takes its own reference, so `pixbuf` may let go of its one on return.
  gtk_image_set_from_pixbuf(image, pixbuf.get());
}

// Does two separate things: draws the shortcut beside the text, in bars and popups alike, and
// connects the key, in menu bars only.
void show_accelerator(GtkWidget* widget, EntryWidget& known) {
  const MenuEntry& entry = *known.entry;
  const auto shown =
      entry.kind == MenuKind::predefined ? predefined_accelerator(entry.predefined) : entry.accelerator;
  // Key 0 clears a shortcut that was drawn before.
  gtk_accel_label_set_accel(known.label, shown ? shown->key : 0,
                            shown ? shown->modifiers : GdkModifierType(0));
  // Predefined items only show theirs: the page keeps those keys for itself.
  GtkAccelGroup* group = known.tree->shortcuts.get();
  // update comes here after any change of the entry, so a key that is already connected is left as
  // it is.
  if (!group || !takes_accelerator(entry) || known.bound == entry.accelerator) return;
  // When a shortcut changes from Ctrl+S to Ctrl+D, `bound` still says Ctrl+S here; that key is
  // disconnected before the new one is added, or both would activate the item.
  if (known.bound) gtk_widget_remove_accelerator(widget, group, known.bound->key, known.bound->modifiers);
  if (entry.accelerator) {
    // The key emits the same "activate" signal as a click, so both end up in on_item_activate.
    gtk_widget_add_accelerator(widget, "activate", group, entry.accelerator->key,
                               entry.accelerator->modifiers, GtkAccelFlags(0));
  }
  known.bound = entry.accelerator;
}

// Declared early because update has to name this handler in order to block it.
void on_item_activate(GtkMenuItem* item, gpointer);

// Copies the entry's whole state to one widget, whatever it was that changed, so it can be
// repeated freely. On a bar or popup only the enabled state applies.
void update(GtkWidget* widget) {
  EntryWidget& known = entry_widget(widget);
  const MenuEntry& entry = *known.entry;
  gtk_widget_set_sensitive(widget, entry.enabled);
  if (GTK_IS_CHECK_MENU_ITEM(widget)) {
    // Setting the mark activates the item; that is no choice of the user.
    g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(on_item_activate), nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
    g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(on_item_activate), nullptr);
  }
  if (known.label) {
    gtk_label_set_text(GTK_LABEL(known.label), entry.text.c_str());
    show_accelerator(widget, known);
  }
  if (known.image) show_icon(known.image, entry.icon);
}

void run_predefined(AppState& app, const std::string& window_label, PredefinedItem item) {
  // The window is looked up at the time of the choice, since it may have closed after the menu was
  // built.
  auto window = app.find_window(window_label);
  if (!window || !window->window) return;
  auto edit = [&](const char* command) { webkit_web_view_execute_editing_command(window->webview, command); };
  switch (item) {
    case PredefinedItem::separator:
      return;
    case PredefinedItem::undo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case PredefinedItem::redo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case PredefinedItem::cut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case PredefinedItem::copy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case PredefinedItem::paste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case PredefinedItem::select_all:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case PredefinedItem::minimize:
      return gtk_window_iconify(window->window);
    case PredefinedItem::maximize:
      // One item serves both ways: a maximized window is restored, any other is maximized.
      return gtk_window_is_maximized(window->window) ? gtk_window_unmaximize(window->window)
                                                     : gtk_window_maximize(window->window);
    case PredefinedItem::fullscreen:
      return window->fullscreen ? gtk_window_unfullscreen(window->window)
                                : gtk_window_fullscreen(window->window);
    case PredefinedItem::close_window:
      // Asks for closing as the title bar's button does, so handlers of the window's delete event
      // still get their say.
      return gtk_window_close(window->window);
    case PredefinedItem::quit:
      app.request_exit(0);
      return;
  }
}

void activate_item(GtkMenuItem* item) {
  EntryWidget& known = entry_widget(GTK_WIDGET(item));
  const auto entry = known.entry;
  const auto tree = known.tree;  // the handlers below may destroy the widget
  if (entry->kind == MenuKind::check) {
    // GTK flips the mark before connected handlers run, so this reads the new state.
    entry->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    // The same entry may be on show in a menu bar and a popup; the other widgets take over the
    // mark here.
    refresh_widgets(*entry);
  }
  auto app = tree->app.lock();
  if (!app) return;
  // Predefined items act natively and send no menu event to the page.
  if (entry->kind == MenuKind::predefined) return run_predefined(*app, tree->window_label, entry->predefined);
  app->deliver_event(MENU_EVENT, json_text(nlohmann::json{{"id", entry->id}}), &tree->window_label);
}

void on_item_activate(GtkMenuItem* item, gpointer) {
  guarded("a menu choice", [item] { activate_item(item); });
}

GtkWidget* build_item(const std::shared_ptr<MenuEntry>& entry, const std::shared_ptr<MenuTree>& tree);

// Widgets are appended in the order of `children`, so a child's index is also its place in the
// shell. show_inserted and show_removed count on that.
void fill(GtkMenuShell* shell, const MenuEntry& container, const std::shared_ptr<MenuTree>& tree) {
  for (const auto& child : container.children) gtk_menu_shell_append(shell, build_item(child, tree));
}

GtkWidget* build_item(const std::shared_ptr<MenuEntry>& entry, const std::shared_ptr<MenuTree>& tree) {
  // A separator gets no label and no "activate" handler, but is attached like the others, so it
  // counts as a child and can be refreshed.
  if (entry->kind == MenuKind::predefined && entry->predefined == PredefinedItem::separator) {
    GtkWidget* separator = gtk_separator_menu_item_new();
    attach(separator, {.entry = entry, .tree = tree});
    update(separator);
    gtk_widget_show(separator);
    return separator;
  }
  GtkWidget* item = entry->kind == MenuKind::check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget* image = nullptr;
  if (entry->kind == MenuKind::icon) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    image = gtk_image_new();
    // The space is reserved even without an icon, which keeps the texts of icon items aligned.
    gtk_widget_set_size_request(image, ICON_SIDE, ICON_SIDE);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), row);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  // Must precede update, which reads this data back from the widget.
  attach(item, {.entry = entry,
                .tree = tree,
                .label = GTK_ACCEL_LABEL(label),
                .image = image ? GTK_IMAGE(image) : nullptr});
  gtk_widget_show_all(item);
  // Opening a submenu is not a choice, so only the other kinds are connected to the handler.
  if (entry->kind == MenuKind::submenu) {
    GtkWidget* submenu = gtk_menu_new();
    fill(GTK_MENU_SHELL(submenu), *entry, tree);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
  } else {
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), nullptr);
  }
  // Fills in the label created empty above. For an entry that starts out checked, this sets the
  // mark with the handler blocked, so building a menu sends no event.
  update(item);
  return item;
}

// The widget at the top of a menu bar or a popup.
GtkWidget* build_top(GtkWidget* shell, const std::shared_ptr<MenuEntry>& menu,
                     const std::shared_ptr<MenuTree>& tree) {
  // The top entry lists its bar or popup as a widget too; that is how children added at the top
  // level later find their shell.
  attach(shell, {.entry = menu, .tree = tree});
  fill(GTK_MENU_SHELL(shell), *menu, tree);
  return shell;
}

// The window's content as a box of the menu bar above the webview. The window
// holds the webview alone until its first menu bar; then the webview moves into the box.
std::expected<GtkBox*, std::string> menu_box(WindowState& window) {
  // Once made, the box stays, even when the menu bar is taken away, so the webview moves only
  // once.
  if (auto* box = g_object_get_data(G_OBJECT(window.window), MENU_BOX_KEY)) return GTK_BOX(box);
  GtkWidget* view = GTK_WIDGET(window.webview);
  if (gtk_widget_get_parent(view) != GTK_WIDGET(window.window)) {
    return std::unexpected("the window `" + window.label + "` has no place for a menu bar");
  }
  // Noted before the move, because taking the webview out of the window loses the focus; it is
  // given back once the box is in place.
  const bool focused = gtk_window_get_focus(window.window) == view;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_ref(view);  // the window lets go of it on removal
  gtk_container_remove(GTK_CONTAINER(window.window), view);
  // Packed from the end, while bars are packed from the start, so a later bar still lands above
  // the webview.
  gtk_box_pack_end(GTK_BOX(box), view, TRUE, TRUE, 0);
  g_object_unref(view);
  gtk_container_add(GTK_CONTAINER(window.window), box);
  gtk_widget_show(box);
  if (focused) gtk_widget_grab_focus(view);
  g_object_set_data(G_OBJECT(window.window), MENU_BOX_KEY, box);
  return GTK_BOX(box);
}

gboolean destroy_popup(gpointer popup) {
  gtk_widget_destroy(GTK_WIDGET(popup));
  return G_SOURCE_REMOVE;
}

// A popup goes once it closes; after the choice in it has been handled, so not at once.
void on_popup_deactivate(GtkMenuShell* popup, gpointer) {
  // The extra reference keeps the popup valid until the idle call has run, even if it is destroyed
  // earlier, and is dropped afterwards.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_popup, g_object_ref(popup), g_object_unref);
}

}  // namespace

void remove_window_menu(WindowState& window) {
  auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window.window), MENU_BAR_KEY));
  if (!bar) return;
  // The shortcut group is reached through the bar's own data, so this has to happen before the bar
  // is destroyed.
  gtk_window_remove_accel_group(window.window, entry_widget(bar).tree->shortcuts.get());
  g_object_set_data(G_OBJECT(window.window), MENU_BAR_KEY, nullptr);
  gtk_widget_destroy(bar);
}

void refresh_widgets(MenuEntry& entry) {
  // Walks a copy, since attach and on_widget_destroy change the list itself.
  for (GtkWidget* widget : std::vector(entry.widgets)) update(widget);
}

void show_inserted(MenuEntry& container, std::size_t position, std::size_t count) {
  for (GtkWidget* widget : std::vector(container.widgets)) {
    const auto tree = entry_widget(widget).tree;
    GtkMenuShell* shell = shell_of(widget);
    // The model must already hold the new children. With position 1 and count 2, children[1] and
    // children[2] go in at places 1 and 2; the rising order makes each index right at the time of
    // its insertion.
    for (std::size_t i = position; i < position + count; ++i) {
      gtk_menu_shell_insert(shell, build_item(container.children[i], tree), static_cast<gint>(i));
    }
  }
}

void show_removed(MenuEntry& container, std::size_t position) {
  for (GtkWidget* widget : std::vector(container.widgets)) {
    // The model has already lost the child but the shell has not: after B is removed from A, B, C,
    // place 1 in the shell is still B. Each removal therefore has to be shown before the next
    // change to the container.
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell_of(widget)));
    if (auto* child = g_list_nth_data(children, static_cast<guint>(position)))
      gtk_widget_destroy(GTK_WIDGET(child));
    // Frees the list only; the widgets belong to the shell.
    g_list_free(children);
  }
}

std::expected<void, std::string> set_window_menu(AppState& app, WindowState& window,
                                                 const std::shared_ptr<MenuEntry>& menu) {
  assert_gui_thread(*app.gui, "set_window_menu");
  auto box = menu_box(window);
  // Nothing has been changed on this failure, so the window keeps the menu bar it had.
  if (!box) return std::unexpected(box.error());
  auto tree = std::make_shared<MenuTree>(MenuTree{.app = app.weak_from_this(),
                                                  .window_label = window.label,
                                                  .shortcuts = GObjectPtr(gtk_accel_group_new())});
  remove_window_menu(window);
  GtkWidget* bar = build_top(gtk_menu_bar_new(), menu, tree);
  // Keys connected in the group work only while the group belongs to the window.
  gtk_window_add_accel_group(window.window, tree->shortcuts.get());
  gtk_box_pack_start(*box, bar, FALSE, FALSE, 0);
  g_object_set_data(G_OBJECT(window.window), MENU_BAR_KEY, bar);
  gtk_widget_show(bar);
  return {};
}

std::expected<void, std::string> popup_menu(AppState& app, WindowState& window,
                                            const std::shared_ptr<MenuEntry>& menu,
                                            std::optional<MenuPoint> at) {
  assert_gui_thread(*app.gui, "popup_menu");
  GtkWidget* toplevel = GTK_WIDGET(window.window);
  GdkWindow* surface = gtk_widget_get_window(toplevel);
  // A popup is placed against the window's surface, which exists only once the window is realized.
  if (!surface || !gtk_widget_get_mapped(toplevel)) {
    return std::unexpected("the window `" + window.label + "` is not shown");
  }
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
  GdkRectangle point{0, 0, 1, 1};
  if (at) {
    // Page coordinates count from the webview's corner, the popup's from the window's. If the
    // webview starts 30 pixels down, the page's (10, 20) becomes (10, 50).
    gtk_widget_translate_coordinates(GTK_WIDGET(window.webview), toplevel,
                                     static_cast<int>(std::lround(at->x)),
                                     static_cast<int>(std::lround(at->y)), &point.x, &point.y);
  } else {
    gdk_window_get_device_position(surface, pointer, &point.x, &point.y, nullptr);
  }
  // No shortcut group is given, so show_accelerator draws the keys without connecting them.
  auto tree = std::make_shared<MenuTree>(MenuTree{.app = app.weak_from_this(), .window_label = window.label});
  GtkWidget* popup = build_top(gtk_menu_new(), menu, tree);
  // Attached to the webview: the popup takes the window's screen, and tests find it there.
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(window.webview), nullptr);
  g_signal_connect(popup, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
  // The page's call stands for the click that opens the popup: GTK grabs the pointer for it.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
  trigger->button.window = GDK_WINDOW(g_object_ref(surface));
  trigger->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(trigger, pointer);
  // Both gravities are north-west: the popup's top left corner goes to the point.
  gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  gdk_event_free(trigger);
  return {};
}

}  // namespace casement::detail
