// The window plugin: what a page may ask about its own window or another one
// (named by the optional `label` argument), and the toggle of maximizing.
// Positions and sizes are physical pixels. The inner area is the client area
// the window's content fills; the outer area adds the window manager's frame,
// as far as GDK learns it from the window manager.
#include <algorithm>
#include <span>
#include <utility>

#include "plugins/plugins.hpp"
#include "plugins/window_monitors.hpp"
#include "plugins/window_shared.hpp"

namespace casement::detail {

namespace {

// Null until the window is first shown.
GdkWindow* surface_of(const WindowState& w) { return gtk_widget_get_window(GTK_WIDGET(w.window)); }

// Needs no surface, so it also serves windows that were never shown.
GdkDisplay* display_of(const WindowState& w) { return gtk_widget_get_display(GTK_WIDGET(w.window)); }

// In root coordinates. A window never shown has only the position and size
// that it will ask of the window manager.
GdkRectangle inner_area(const WindowState& w) {
  GdkRectangle area{};
  gtk_window_get_size(w.window, &area.width, &area.height);
  // The origin is the corner of the content itself, whereas gtk_window_get_position usually counts
  // the window manager's frame in. The size comes from GTK in both cases.
  if (GdkWindow* surface = surface_of(w)) {
    gdk_window_get_origin(surface, &area.x, &area.y);
  } else {
    gtk_window_get_position(w.window, &area.x, &area.y);
  }
  return area;
}

GdkRectangle outer_area(const WindowState& w) {
  GdkWindow* surface = surface_of(w);
  // No frame is known before there is a surface, so the outer area then equals the inner one.
  if (!surface) return inner_area(w);
  GdkRectangle area{};
  gdk_window_get_frame_extents(surface, &area);
  return area;
}

// A window without a surface has none of these states, so the answer is false and not an error.
bool has_state(const WindowState& w, GdkWindowState flag) {
  GdkWindow* surface = surface_of(w);
  return surface && (gdk_window_get_state(surface) & flag);
}

// Whether the window manager lists `state` in the window's _NET_WM_STATE.
bool window_manager_lists(GdkWindow* surface, const char* state) {
  GdkAtom type = GDK_NONE;
  int format = 0, length = 0;
  guchar* data = nullptr;
  // Reads at most 4096 bytes and leaves the property in place. A window that lacks the property
  // makes the call fail, which counts as not listed.
  if (!gdk_property_get(surface, gdk_atom_intern_static_string("_NET_WM_STATE"), GDK_SELECTION_TYPE_ATOM, 0,
                        4096, FALSE, &type, &format, &length, &data)) {
    return false;
  }
  // GDK hands atoms back as GdkAtom values but gives the length in bytes: with 8-byte atoms, a
  // length of 24 means three entries.
  const std::span atoms(reinterpret_cast<const GdkAtom*>(data), length / sizeof(GdkAtom));
  const bool listed = type == GDK_SELECTION_TYPE_ATOM &&
                      std::ranges::find(atoms, gdk_atom_intern(state, FALSE)) != atoms.end();
  // The span above only views this buffer, so the search has to be finished before it is freed.
  g_free(data);
  return listed;
}

// GDK records "kept above" only while the window is withdrawn; once the window
// manager has the window, its _NET_WM_STATE is what holds.
bool is_kept_above(const WindowState& w) {
  GdkWindow* surface = surface_of(w);
  if (!surface) return false;
  const GdkWindowState state = gdk_window_get_state(surface);
  if (state & GDK_WINDOW_STATE_WITHDRAWN) return state & GDK_WINDOW_STATE_ABOVE;
  return window_manager_lists(surface, "_NET_WM_STATE_ABOVE");
}

// Window managers offer minimizing and maximizing to ordinary windows and dialogs.
bool is_ordinary(const WindowState& w) {
  // With other hints, such as utility or splash screen, both is_minimizable and is_maximizable
  // answer false.
  const GdkWindowTypeHint hint = gtk_window_get_type_hint(w.window);
  return hint == GDK_WINDOW_TYPE_HINT_NORMAL || hint == GDK_WINDOW_TYPE_HINT_DIALOG;
}

// Either sign is enough: the application's preference for dark, or a theme name that ends in
// "-dark" in any letter case. "Adwaita-dark" counts as dark even when the preference is off.
bool is_dark_theme(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  // g_object_get returns a copy of the name that the caller must free, which g_autofree does on
  // return.
  g_autofree gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  g_autofree gchar* lower = g_ascii_strdown(name ? name : "", -1);
  return prefer_dark || g_str_has_suffix(lower, "-dark");
}

GdkMonitor* monitor_of(const WindowState& w) {
  if (GdkWindow* surface = surface_of(w)) return gdk_display_get_monitor_at_window(display_of(w), surface);
  // Without a surface the monitor is judged by the top left corner of the position the window will
  // ask for, not by where most of it would lie.
  const GdkRectangle area = inner_area(w);
  return gdk_display_get_monitor_at_point(display_of(w), area.x, area.y);
}

using Flag = bool (*)(const WindowState&);

// Yes-or-no queries by command name. The lambdas without captures convert to plain function
// pointers, and those around a GTK call state bool as their result because GTK returns gboolean,
// an int, which would not match Flag.
constexpr std::pair<std::string_view, Flag> FLAGS[] = {
    {"is_always_on_top", is_kept_above},
    {"is_closable", [](const WindowState& w) -> bool { return gtk_window_get_deletable(w.window); }},
    {"is_decorated", [](const WindowState& w) -> bool { return gtk_window_get_decorated(w.window); }},
    {"is_enabled",
     [](const WindowState& w) -> bool { return gtk_widget_is_sensitive(GTK_WIDGET(w.window)); }},
    {"is_focused", [](const WindowState& w) -> bool { return gtk_window_is_active(w.window); }},
    {"is_fullscreen", [](const WindowState& w) { return w.fullscreen; }},
    {"is_maximizable",
     [](const WindowState& w) { return is_ordinary(w) && gtk_window_get_resizable(w.window); }},
    {"is_maximized", [](const WindowState& w) -> bool { return gtk_window_is_maximized(w.window); }},
    {"is_minimizable", is_ordinary},
    {"is_minimized", [](const WindowState& w) { return has_state(w, GDK_WINDOW_STATE_ICONIFIED); }},
    {"is_resizable", [](const WindowState& w) -> bool { return gtk_window_get_resizable(w.window); }},
    {"is_visible", [](const WindowState& w) -> bool { return gtk_widget_get_visible(GTK_WIDGET(w.window)); }},
};

CommandAnswer title(const CommandCall&, const WindowState& w) {
  // GTK returns null for a window without a title; the page gets an empty string, as std::string
  // must not be built from null.
  const char* text = gtk_window_get_title(w.window);
  return std::string(text ? text : "");
}

CommandAnswer theme(const CommandCall&, const WindowState& w) {
  // The settings belong to the screen the window is on, so this reports the GTK theme and not the
  // colours the page itself uses.
  return is_dark_theme(gtk_settings_get_for_screen(gtk_window_get_screen(w.window))) ? "dark" : "light";
}

CommandAnswer scale_factor(const CommandCall&, const WindowState& w) { return scale_of(w); }

// Areas from GTK and GDK are in application pixels, so the window's scale goes along with them
// here and in the three queries that follow.
CommandAnswer inner_position(const CommandCall&, const WindowState& w) {
  return physical_position(inner_area(w), scale_of(w));
}

CommandAnswer inner_size(const CommandCall&, const WindowState& w) {
  return physical_size(inner_area(w), scale_of(w));
}

CommandAnswer outer_position(const CommandCall&, const WindowState& w) {
  return physical_position(outer_area(w), scale_of(w));
}

CommandAnswer outer_size(const CommandCall&, const WindowState& w) {
  return physical_size(outer_area(w), scale_of(w));
}

CommandAnswer current_monitor(const CommandCall&, const WindowState& w) {
  return monitor_json(monitor_of(w));
}

// The window serves only to name the display; which monitor it is on plays no part.
CommandAnswer primary_monitor(const CommandCall&, const WindowState& w) {
  return monitor_json(gdk_display_get_primary_monitor(display_of(w)));
}

CommandAnswer available_monitors(const CommandCall&, const WindowState& w) {
  return all_monitors_json(display_of(w));
}

CommandAnswer monitor_from_point(const CommandCall& call, const WindowState& w) {
  // The arguments are read in turn, so a call that lacks both x and y hears only about x.
  auto x = number_argument(call, "x");
  if (!x) return std::unexpected(x.error());
  auto y = number_argument(call, "y");
  if (!y) return std::unexpected(y.error());
  return monitor_json(monitor_at_physical_point(display_of(w), *x, *y));
}

// GDK on X11 has one scale factor for the whole display: the window's serves.
CommandAnswer cursor_position(const CommandCall&, const WindowState& w) {
  GdkSeat* seat = gdk_display_get_default_seat(display_of(w));
  // A display may have no seat, and a seat may have no pointer; both end in the same error below.
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::unexpected("there is no pointer device");
  GdkRectangle at{};
  // The null skips the screen, which is not needed. The width and height of `at` stay 0, since
  // only its position is filled in.
  gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
  return physical_position(at, scale_of(w));
}

// A window of fixed size stays as it is.
CommandAnswer internal_toggle_maximize(const CommandCall&, const WindowState& w) {
  if (gtk_window_get_resizable(w.window)) {
    // These are requests to the window manager, which carries them out later. The page may have
    // its answer before the state changes, so is_maximized asked at once can still give the old
    // value.
    gtk_window_is_maximized(w.window) ? gtk_window_unmaximize(w.window) : gtk_window_maximize(w.window);
  }
  return nullptr;
}

using Query = CommandAnswer (*)(const CommandCall&, const WindowState&);

// Queries with richer answers than yes or no. They share one signature so that they fit one table,
// though only monitor_from_point reads the call.
constexpr std::pair<std::string_view, Query> QUERIES[] = {
    {"title", title},
    {"theme", theme},
    {"scale_factor", scale_factor},
    {"inner_position", inner_position},
    {"inner_size", inner_size},
    {"outer_position", outer_position},
    {"outer_size", outer_size},
    {"current_monitor", current_monitor},
    {"primary_monitor", primary_monitor},
    {"available_monitors", available_monitors},
    {"monitor_from_point", monitor_from_point},
    {"cursor_position", cursor_position},
    {"internal_toggle_maximize", internal_toggle_maximize},
};

// Returns a pointer into the table itself, or null when no name matches exactly. The tables are
// constants with static lifetime, so the pointer stays valid.
template <class T, std::size_t N>
const T* find_entry(const std::pair<std::string_view, T> (&table)[N], std::string_view command) {
  auto found = std::ranges::find(table, command, &std::pair<std::string_view, T>::first);
  return found == std::end(table) ? nullptr : &found->second;
}

CommandAnswer all_windows(const CommandCall& call) {
  nlohmann::json labels = nlohmann::json::array();
  for (const Window& window : call.app.windows()) labels.push_back(window.label());
  return labels;
}

// Commands that need no target window are answered first, so a `label` sent with them is not read.
CommandAnswer answer(std::string_view command, const CommandCall& call) {
  if (command == "activity_name" || command == "scene_identifier") return not_available_on_linux(command);
  if (command == "get_all_windows") return all_windows(call);
  const Flag* flag = find_entry(FLAGS, command);
  const Query* query = find_entry(QUERIES, command);
  // Checked before the window is looked up, so an unknown command is reported as such even when
  // its label is wrong too.
  if (!flag && !query) return std::unexpected("Command " + call.command + " not found");
  auto window = target_window(call, "label", "window");
  if (!window) return std::unexpected(window.error());
  // No name stands in both tables, so one of the two pointers is set here. The shared pointer in
  // `window` keeps the state alive while the query runs.
  if (flag) return (*flag)(**window);
  return (*query)(call, **window);
}

}  // namespace

void run_window_command(std::string_view command, CommandCall& call) {
  // Both success and error pass through this one response, so the query functions return their
  // answer and never respond themselves.
  call.responder.respond(answer(command, call));
}

}  // namespace casement::detail
