/*
 * Builds GTK windows that each hold one WebKit view, and carries out the calls made on their
 * handles. A handle has a weak reference to its window's state and works through on_gui, which
 * answers with an error once the window is gone. The window map and the two GTK objects own the
 * state, so signal handlers can take it as a plain pointer. Destroying a window clears the state's
 * pointers and takes it off the map; when the map is then empty, the application is asked to exit.
 * Calls that wait for WebKit's answer refuse the GUI thread.
 */
#include "casement/window.hpp"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app_state.hpp"
#include "callback_guard.hpp"
#include "casement/json_text.hpp"
#include "web_session.hpp"

namespace casement {

namespace {
// A quark, not a name: every page call looks its window up by it.
GQuark state_key() {
  // GLib keeps the pointer and does not copy the text, so it has to be a string that lives as long
  // as the process, such as a literal.
  static const GQuark key = g_quark_from_static_string("casement-window-state");
  return key;
}
constexpr const char* DRAG_DROP_EVENT = "casement://drag-drop";
}  // namespace

// ---- builder -------------------------------------------------------------

WindowBuilder::WindowBuilder(std::string label, WebviewContent content)
    : label_(std::move(label)), content_(std::move(content)) {}

WindowBuilder& WindowBuilder::title(std::string text) {
  title_ = std::move(text);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  inner_size_ = {width, height};
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  min_inner_size_ = LogicalSize{width, height};
  return *this;
}
WindowBuilder& WindowBuilder::maximized(bool on) {
  maximized_ = on;
  return *this;
}
// A window built with false still loads its first page; it stays off the screen until show() or
// set_focus().
WindowBuilder& WindowBuilder::visible(bool on) {
  visible_ = on;
  return *this;
}
// Read twice on creation: as the hint whether mapping the window gives it the focus, and to decide
// whether a visible window is also presented.
WindowBuilder& WindowBuilder::focused(bool on) {
  focused_ = on;
  return *this;
}
// Adds to the scripts given so far, where the other setters replace their value. The scripts are
// installed in the order of the calls, after the framework's own.
WindowBuilder& WindowBuilder::initialization_script(std::string script) {
  init_scripts_.push_back(std::move(script));
  return *this;
}
// When on, dropped files become an event of the framework with their paths; when off, no handlers
// are connected and the drop stays with the web view.
WindowBuilder& WindowBuilder::drag_and_drop(bool on) {
  drag_and_drop_ = on;
  return *this;
}

// ---- window handle -------------------------------------------------------

Window::Window(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::WindowState> window)
    : label_(window->label), app_(std::move(app)), window_(window) {}

// Runs the operation through the application's GUI object. The window is looked up there and not
// in the caller, because it may close between the call and its turn. The locked pointer keeps the
// state alive during the operation, but a live state is not enough: on_destroy nulls its window
// while others may still hold the state, so both are tested.
template <class R, class F>
R Window::on_gui(F&& operation) const {
  return app_->gui->call<R>([window = window_, op = std::forward<F>(operation)]() mutable -> R {
    auto state = window.lock();
    if (!state || !state->window) return std::unexpected(WINDOW_CLOSED_TEXT);
    return op(*state);
  });
}

namespace {
// Rounds to the nearest pixel, halves away from zero: 800.5 gives 801.
int to_pixels(double logical) { return static_cast<int>(std::lround(logical)); }
}  // namespace

OpResult Window::show() const {
  return on_gui<OpResult>([](detail::WindowState& w) -> OpResult {
    gtk_widget_show(GTK_WIDGET(w.window));
    return {};
  });
}

OpResult Window::hide() const {
  return on_gui<OpResult>([](detail::WindowState& w) -> OpResult {
    gtk_widget_hide(GTK_WIDGET(w.window));
    return {};
  });
}

// Presenting also shows a hidden window and restores a minimized one, besides asking for the
// focus.
OpResult Window::set_focus() const {
  return on_gui<OpResult>([](detail::WindowState& w) -> OpResult {
    gtk_window_present(w.window);
    return {};
  });
}

OpResult Window::set_inner_size(LogicalSize size) const {
  // The comparison is written as a negation so that NaN, for which every comparison is false, is
  // refused too. Infinity passes it and is caught by the isfinite tests.
  if (!(size.width >= 1 && size.height >= 1) || !std::isfinite(size.width) || !std::isfinite(size.height)) {
    return std::unexpected("invalid window size");
  }
  return on_gui<OpResult>([size](detail::WindowState& w) -> OpResult {
    // Remembered because the resize is a request that the window manager answers later: a centring
    // compares the size in force with this one to tell whether the answer has come.
    w.asked_size = std::pair{to_pixels(size.width), to_pixels(size.height)};
    gtk_window_resize(w.window, w.asked_size->first, w.asked_size->second);
    return {};
  });
}

namespace {

// How long a centring waits for the window manager at most; a size that the
// manager never grants (larger than the screen, say) is centred as it came.
constexpr guint CENTRE_FALLBACK_MS = 1500;

bool is_maximized_or_full_screen(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (!surface) return true;  // not on the screen yet: its first configure tells
  return gdk_window_get_state(surface) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
}

// Moves the window's frame to the middle of its monitor's work area, by the
// size the window manager has given it.
OpResult move_to_centre(GtkWindow* window) {
  // A window with a surface is centred on the monitor it is on; one without goes to the primary
  // monitor, or to the first one where no primary is named.
  GtkWidget* widget = GTK_WIDGET(window);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* surface = gtk_widget_get_window(widget);
  GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface)
                                : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::unexpected("no monitor to centre the window on");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  GdkRectangle frame{};
  // The frame extents include the window manager's title bar and borders, which the size from GTK
  // leaves out. Without a surface there is no frame to measure, so the plain size has to do.
  if (surface) {
    gdk_window_get_frame_extents(surface, &frame);
  } else {
    gtk_window_get_size(window, &frame.width, &frame.height);
  }
  // The work area may not start at 0: with an area of 1920 x 1050 at (0, 30) and a frame of 800 x
  // 600, the window goes to x = 0 + 1120 / 2 = 560 and y = 30 + 450 / 2 = 255.
  gtk_window_move(window, area.x + (area.width - frame.width) / 2, area.y + (area.height - frame.height) / 2);
  return {};
}

// Carries out a pending centring once the window is normal at the size asked
// for; until then the next configure or state change comes back here.
void centre_if_settled(detail::WindowState& w) {
  // The window pointer is tested because signals and the timer lead here too, and on_destroy nulls
  // it.
  if (!w.centre_pending || !w.window || is_maximized_or_full_screen(w.window)) return;
  int width = 0, height = 0;
  gtk_window_get_size(w.window, &width, &height);
  // With no size asked for, whatever size the window has counts as settled.
  if (w.asked_size && *w.asked_size != std::pair{width, height}) return;
  // Both are cleared before the move, since the move brings a configure event that leads back
  // here. With the request still pending, it would be carried out again, also after the user has
  // dragged the window elsewhere.
  w.centre_pending = false;
  w.asked_size.reset();
  (void)move_to_centre(w.window);
}

// FALSE lets the other handlers of the event run, GTK's own among them.
gboolean on_configure_for_centre(GtkWidget*, GdkEvent*, gpointer data) {
  centre_if_settled(*static_cast<detail::WindowState*>(data));
  return FALSE;
}

gboolean on_state_for_centre(GtkWidget*, GdkEventWindowState*, gpointer data) {
  centre_if_settled(*static_cast<detail::WindowState*>(data));
  return FALSE;
}

// What the timer of one center() call needs. The reference is weak so that a waiting timer does
// not keep the state of a closed window, and the number tells this call from later ones.
struct CentreFallback {
  std::weak_ptr<detail::WindowState> window;
  unsigned request;
};

// Gives up on the size asked for, but not on the window being normal: one that is still maximized
// stays pending until its next state change. A newer center() makes an older timer void. With
// calls at 0 s and 1 s, the timer at 1.5 s finds request 2 instead of its own 1 and does nothing;
// the one at 2.5 s acts.
gboolean centre_after_waiting(gpointer data) {
  const auto* fallback = static_cast<CentreFallback*>(data);
  auto w = fallback->window.lock();
  if (w && w->window && w->centre_pending && w->centre_request == fallback->request) {
    w->asked_size.reset();
    centre_if_settled(*w);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

// The size and state that the window manager has not answered yet would put
// the window off centre (gtk_window_get_size still gives the old size, a
// maximized window its full size), so the centring waits for its answer.
OpResult Window::center() const {
  // Success means that the centring is accepted, not that the window has moved. It may happen at
  // once below, on a later configure or state event, or when the fallback timer runs out.
  return on_gui<OpResult>([window = window_](detail::WindowState& w) -> OpResult {
    if (!gdk_display_get_monitor(gtk_widget_get_display(GTK_WIDGET(w.window)), 0)) {
      return std::unexpected("no monitor to centre the window on");
    }
    // Connected once per window, on the first centring; a second connection would run the handlers
    // twice for each event. The plain pointer to the state is good for as long as the window
    // exists, because the window holds a reference to it (see keep_state_alive).
    if (!w.centre_signals_connected) {
      // GDK has taken in the new size and state by the time these run.
      g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure_for_centre), &w);
      g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_state_for_centre), &w);
      w.centre_signals_connected = true;
    }
    w.centre_pending = true;
    // The destroy function frees the data when the timer's source is removed, so the callback
    // itself must not delete it.
    g_timeout_add_full(G_PRIORITY_DEFAULT, CENTRE_FALLBACK_MS, centre_after_waiting,
                       new CentreFallback{window, ++w.centre_request},
                       [](gpointer data) { delete static_cast<CentreFallback*>(data); });
    // A window that is already normal and at its size may get no further event, so the first
    // attempt is made right here.
    centre_if_settled(w);
    return {};
  });
}

OpResult Window::set_fullscreen(bool on) const {
  return on_gui<OpResult>([on](detail::WindowState& w) -> OpResult {
    on ? gtk_window_fullscreen(w.window) : gtk_window_unfullscreen(w.window);
    return {};
  });
}

OpResult Window::maximize() const {
  return on_gui<OpResult>([](detail::WindowState& w) -> OpResult {
    gtk_window_maximize(w.window);
    return {};
  });
}

OpResult Window::unmaximize() const {
  return on_gui<OpResult>([](detail::WindowState& w) -> OpResult {
    gtk_window_unmaximize(w.window);
    return {};
  });
}

// Asks for the closing as the title bar's button would. The window's end then comes through
// on_destroy, which takes it off the map.
OpResult Window::close() const {
  return on_gui<OpResult>([](detail::WindowState& w) -> OpResult {
    gtk_window_close(w.window);
    return {};
  });
}

OpResult Window::set_decorations(bool on) const {
  return on_gui<OpResult>([on](detail::WindowState& w) -> OpResult {
    gtk_window_set_decorated(w.window, on);
    return {};
  });
}

// The address is null until the view has been given something to load, and that is reported as an
// error and not as an empty text.
std::expected<std::string, std::string> Window::url() const {
  using R = std::expected<std::string, std::string>;
  return on_gui<R>([](detail::WindowState& w) -> R {
    const char* uri = webkit_web_view_get_uri(w.webview);
    if (!uri) return std::unexpected("the webview has no address");
    return std::string(uri);
  });
}

// Success means that the load was started; a page that cannot be reached is not reported here.
OpResult Window::navigate(const std::string& url) const {
  return on_gui<OpResult>([url](detail::WindowState& w) -> OpResult {
    webkit_web_view_load_uri(w.webview, url.c_str());
    return {};
  });
}

// Clears the data of the context this window uses and waits for that. The windows without calls
// have a context of their own, whose clearing is posted first and not waited for, so the result
// tells nothing about it.
OpResult Window::clear_all_browsing_data() const {
  // WebKit delivers its answer through the GUI thread's loop, which would stand still while this
  // function waits on it.
  if (app_->gui->on_gui_thread()) {
    return std::unexpected("clearing browsing data cannot be waited for on the GUI thread");
  }
  app_->gui->post([app = app_] { detail::clear_separate_web_state(*app); });
  // Shared between this call and the callback: after a timeout the callback may still come, and it
  // needs a promise to set although nobody reads it any more.
  auto done = std::make_shared<std::promise<OpResult>>();
  auto answer = done->get_future();
  OpResult started = on_gui<OpResult>([done](detail::WindowState& w) -> OpResult {
    WebKitWebsiteDataManager* manager =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(w.webview));
    // A C callback can carry one plain pointer, so it gets a heap copy of the shared pointer,
    // which the callback takes over and frees.
    auto* keep = new std::shared_ptr<std::promise<OpResult>>(done);
    // A time span of 0 stands for all data, however old.
    webkit_website_data_manager_clear(
        manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<OpResult>>> promise(
              static_cast<std::shared_ptr<std::promise<OpResult>>*>(data));
          detail::guarded("clearing browsing data", [&] {
            GError* error = nullptr;
            if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
              (*promise)->set_value({});
            } else {
              (*promise)->set_value(std::unexpected(std::string(error->message)));
              g_error_free(error);
            }
          });
        },
        keep);
    // This reports only that the clearing has begun; its outcome comes through the promise.
    return {};
  });
  if (!started) return started;
  // A web process that hangs must not hold the caller for good; the clearing may still finish later.
  if (answer.wait_for(CLEAR_BROWSING_DATA_LIMIT) != std::future_status::ready) {
    return std::unexpected("clearing browsing data did not finish in time");
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::unexpected(detail::LOOP_ENDED_TEXT);
  }
}

// Success tells that the operation ran, not what it achieved. The view is lent for the duration of
// the call: a pointer kept beyond it dangles once the window is destroyed.
OpResult Window::with_webview(std::function<void(WebKitWebView*)> operation) const {
  return on_gui<OpResult>([op = std::move(operation)](detail::WindowState& w) -> OpResult {
    op(w.webview);
    return {};
  });
}

namespace {

using ScriptAnswer = std::expected<nlohmann::json, std::string>;
using ScriptPromise = std::promise<ScriptAnswer>;

// Sets the promise on each path: WebKit's error when the script threw or could not run, an error
// for text that is not JSON, or else the parsed value. The script wrapped by evaluate() returns
// JSON text, so the value's string form is what gets parsed.
void take_script_answer(GObject* source, GAsyncResult* result, ScriptPromise& promise) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    promise.set_value(std::unexpected(std::string(error->message)));
    g_error_free(error);
    return;
  }
  char* text = jsc_value_to_string(value);
  // The last argument turns exceptions off: malformed text gives a discarded value, which is
  // tested below.
  auto parsed = nlohmann::json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  g_object_unref(value);
  promise.set_value(parsed.is_discarded() ? ScriptAnswer(std::unexpected("the script's answer is not JSON"))
                                          : ScriptAnswer(std::move(parsed)));
}

// Takes over the heap copy of the shared pointer that evaluate() made for this callback, and frees
// it on return.
void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<ScriptPromise>> promise(static_cast<std::shared_ptr<ScriptPromise>*>(data));
  detail::guarded("a script's answer", [&] { take_script_answer(source, result, **promise); });
}

}  // namespace

// Runs the body as an async function, so it may use `await` and hands its result over with
// `return`: "return 2 + 3;" comes back as the text "5" and then as the number 5. A timeout ends
// the waiting, not the script, which may go on running in the page.
std::expected<nlohmann::json, std::string> Window::evaluate(const std::string& function_body,
                                                            std::chrono::milliseconds timeout) const {
  if (app_->gui->on_gui_thread()) return std::unexpected("a script cannot be waited for on the GUI thread");
  auto done = std::make_shared<ScriptPromise>();
  auto answer = done->get_future();
  const std::string wrapped = "return JSON.stringify(await (async () => {" + function_body + "\n})() ?? null);";
  OpResult started = with_webview([done, wrapped](WebKitWebView* view) {
    webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), static_cast<gssize>(wrapped.size()),
                                                   nullptr, nullptr, nullptr, nullptr, on_script_done,
                                                   new std::shared_ptr<ScriptPromise>(done));
  });
  if (!started) return std::unexpected(started.error());
  if (answer.wait_for(timeout) != std::future_status::ready) return std::unexpected("the script timed out");
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::unexpected(detail::LOOP_ENDED_TEXT);
  }
}

// GTK gives null for a window that has no title; that becomes an empty text.
std::expected<std::string, std::string> Window::title() const {
  using R = std::expected<std::string, std::string>;
  return on_gui<R>([](detail::WindowState& w) -> R {
    const char* text = gtk_window_get_title(w.window);
    return std::string(text ? text : "");
  });
}

std::expected<LogicalSize, std::string> Window::inner_size() const {
  using R = std::expected<LogicalSize, std::string>;
  return on_gui<R>([](detail::WindowState& w) -> R {
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    return LogicalSize{double(width), double(height)};
  });
}

std::expected<bool, std::string> Window::is_maximized() const {
  return on_gui<std::expected<bool, std::string>>(
      [](detail::WindowState& w) -> std::expected<bool, std::string> { return gtk_window_is_maximized(w.window); });
}

// GTK 3 has no getter for this, so the answer is the flag that on_window_state last recorded.
// Right after set_fullscreen() it can still be the old one, until the window manager has answered.
std::expected<bool, std::string> Window::is_fullscreen() const {
  return on_gui<std::expected<bool, std::string>>(
      [](detail::WindowState& w) -> std::expected<bool, std::string> { return w.fullscreen; });
}

std::expected<bool, std::string> Window::is_visible() const {
  return on_gui<std::expected<bool, std::string>>([](detail::WindowState& w) -> std::expected<bool, std::string> {
    return gtk_widget_get_visible(GTK_WIDGET(w.window));
  });
}

std::expected<bool, std::string> Window::is_focused() const {
  return on_gui<std::expected<bool, std::string>>(
      [](detail::WindowState& w) -> std::expected<bool, std::string> { return gtk_window_is_active(w.window); });
}

std::expected<bool, std::string> Window::is_decorated() const {
  return on_gui<std::expected<bool, std::string>>([](detail::WindowState& w) -> std::expected<bool, std::string> {
    return gtk_window_get_decorated(w.window);
  });
}

// The result is dropped, so on a window that has closed the handler is silently not added.
// Handlers are called by on_focus in the order they were added.
void Window::on_window_event(std::function<void(WindowEvent)> handler) const {
  (void)on_gui<OpResult>([h = std::move(handler)](detail::WindowState& w) mutable -> OpResult {
    w.event_handlers.push_back(std::move(h));
    return {};
  });
}

// ---- creation (GUI thread) -----------------------------------------------

namespace detail {

namespace {

// The application that made a window, kept on its toolkit window.
constexpr const char* APP_KEY = "casement-app";

// Needs state.window, so it must be called before on_destroy nulls that pointer.
AppState* app_of(const WindowState& window) {
  return static_cast<AppState*>(g_object_get_data(G_OBJECT(window.window), APP_KEY));
}

// The application is read first, as it hangs on the window whose pointer is nulled next. The
// pointers are nulled before the window is forgotten, so that anything reached from there already
// finds it closed. The state outlives this call because the GTK objects still hold it.
void on_destroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  auto* app = app_of(*state);
  state->window = nullptr;
  state->webview = nullptr;
  if (app) guarded("closing a window", [&] { app->forget_window(*state); });
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const WindowEvent kind = event->in ? WindowEvent::focused : WindowEvent::unfocused;
  guarded("a focus change", [&] {
    // Adding to the vector during the loop could move its elements and break the iteration, so the
    // loop runs over a copy. A handler added meanwhile is called from the next change on.
    auto handlers = state->event_handlers;  // a handler may add another
    for (auto& handler : handlers) handler(kind);
  });
  return FALSE;
}

// The framework's own drop handling: dropped files become the event
// "casement://drag-drop" with their paths, instead of reaching the page.
gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) {
      // The files do not come with the drop: this asks for them, and on_drag_data_received gets
      // them. Stopping the signal keeps WebKit's own handler from taking the same drop.
      gtk_drag_get_data(view, context, uri_list, time);
      g_signal_stop_emission_by_name(view, "drag-drop");
      return TRUE;
    }
  }
  return FALSE;  // not files: the page handles it
}

// The paths of dropped files. A path is bytes, not always UTF-8: the event's JSON writes
// U+FFFD for what is not.
nlohmann::json dropped_paths(GtkSelectionData* data) {
  nlohmann::json paths = nlohmann::json::array();
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer state) {
  // Data of other kinds belongs to drags that on_drag_drop left to the page, so WebKit's handler
  // must still see it.
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  bool finished = false;
  guarded("a file drop", [&] {
    const nlohmann::json paths = dropped_paths(data);
    // The drag is finished before the event goes out, so the source application does not wait for
    // its delivery. The flag keeps the call at the end from finishing it a second time; that call
    // is for a body that left before it got here.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    finished = true;
    auto* window = static_cast<WindowState*>(state);
    auto* app = app_of(*window);
    if (app) app->deliver_event(DRAG_DROP_EVENT, json_text(nlohmann::json{{"paths", paths}}), &window->label);
  });
  if (!finished) gtk_drag_finish(context, FALSE, FALSE, time);
}

void intercept_file_drops(WindowState& state, GtkWidget* view) {
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &state);
}

// Of a load's stages, the commit is the one where the new document takes the old one's place; the
// earlier ones can still fail and leave the old page standing.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* state = static_cast<WindowState*>(data);
  auto* app = app_of(*state);
  guarded("a new document", [&] {
    if (app) app->begin_document(*state);
  });
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<WindowState*>(data)->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  return FALSE;
}

// The object gets a heap copy of the shared pointer, which GLib deletes together with the object.
// It makes no cycle, as the state points back to its window and view without owning them. The same
// entry is what window_of reads.
void keep_state_alive(GObject* object, const std::shared_ptr<WindowState>& state) {
  g_object_set_qdata_full(object, state_key(), new std::shared_ptr<WindowState>(state),
                         [](gpointer p) { delete static_cast<std::shared_ptr<WindowState>*>(p); });
}

// The framework's page scripts go in before the window's own, so that the latter can already use
// them. They run in the top frame, not in embedded ones, and before the document's own scripts.
GObjectPtr<WebKitUserContentManager> content_manager_for(const AppState& app,
                                                         const std::vector<std::string>& init_scripts) {
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  auto add = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    // The manager holds its own reference by now, so this one is given back.
    webkit_user_script_unref(script);
  };
  if (app.context.global_api) {
    for (const auto& script : app.page_api_sources) add(script);
  }
  for (const auto& script : init_scripts) add(script);
  return manager;
}

std::string first_address(const WebviewContent& content) {
  if (const auto* external = std::get_if<ExternalUrl>(&content)) return external->url;
  std::string path = std::get<AssetPath>(content).path;
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return "casement://localhost" + path;
}

}  // namespace

// Null for a view that create_window did not make. The caller gets a reference of its own, so the
// state stays valid even if the view goes away meanwhile.
std::shared_ptr<WindowState> AppState::window_of(WebKitWebView* webview) {
  auto* keep = static_cast<std::shared_ptr<WindowState>*>(g_object_get_qdata(G_OBJECT(webview), state_key()));
  return keep ? *keep : nullptr;
}

// Must run on the GUI thread. The test for a taken label and the later insertion lock the map
// separately, so they rely on no other thread creating windows in between.
std::expected<Window, std::string> AppState::create_window(WindowBuilder builder) {
  assert_gui_thread(*gui, "create_window");
  if (builder.label_.empty()) return std::unexpected("a window needs a label");
  if (find_window(builder.label_)) {
    return std::unexpected("a window labelled `" + builder.label_ + "` already exists");
  }
  auto state = std::make_shared<WindowState>();
  state->label = builder.label_;
  // A label can be used again once its window has closed; the serial number cannot, so resources
  // tied to it are not mistaken for those of a later window.
  state->serial = ++windows_made;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state->window = GTK_WINDOW(window);
  gtk_window_set_title(state->window, builder.title_.c_str());
  gtk_window_set_default_size(state->window, to_pixels(builder.inner_size_.width),
                              to_pixels(builder.inner_size_.height));
  if (builder.min_inner_size_) {
    GdkGeometry geometry{};
    geometry.min_width = to_pixels(builder.min_inner_size_->width);
    geometry.min_height = to_pixels(builder.min_inner_size_->height);
    gtk_window_set_geometry_hints(state->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (default_icon) gtk_window_set_icon(state->window, default_icon.get());
  gtk_window_set_focus_on_map(state->window, builder.focused_);
  if (builder.maximized_) gtk_window_maximize(state->window);

  auto content_manager = content_manager_for(*this, builder.init_scripts_);
  // WebKit accepts the context and the content manager only while the view is being constructed,
  // so both have to be ready by now and cannot be exchanged later.
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_for(*this, state->label),
                              "user-content-manager", content_manager.get(), nullptr));
  state->webview = WEBKIT_WEB_VIEW(view);
  if (builder.drag_and_drop_) intercept_file_drops(*state, view);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);

  // Both objects hold the state, since the handlers connected to either of them get it as a plain
  // pointer. This comes before the connections, and so does the application's entry, which
  // on_destroy and others look up.
  keep_state_alive(G_OBJECT(window), state);
  keep_state_alive(G_OBJECT(view), state);
  g_object_set_data(G_OBJECT(window), APP_KEY, this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), state.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), state.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), state.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), state.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state.get());
  {
    std::lock_guard lock(windows_mutex);
    windows.emplace(state->label, state);
  }

  // The load comes after the signals and the map entry, so that the first document is announced
  // through on_load_changed and its window can already be found by label.
  load_first_page(*this, state, first_address(builder.content_));
  if (builder.visible_) {
    gtk_widget_show(window);
    if (builder.focused_) gtk_window_present(state->window);
  }
  return window_handle(state);
}

// Called from on_destroy. The entry is erased only if it is this very window, so a different one
// under the same label stays.
void AppState::forget_window(WindowState& window) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex);
    auto found = windows.find(window.label);
    if (found != windows.end() && found->second.get() == &window) windows.erase(found);
    last = windows.empty();
  }
  // The lock has been released here, so that code run by these calls can take it for lookups of
  // its own.
  resources.window_closed(window.serial);
  if (last) request_exit(0);
}

// Returns an owning pointer, so the state outlasts the lock. It may still belong to a window that
// closes right afterwards, whose pointers are then null.
std::shared_ptr<WindowState> AppState::find_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex);
  auto found = windows.find(label);
  return found == windows.end() ? nullptr : found->second;
}

// shared_from_this needs the application state to be owned by a shared pointer already; otherwise
// it throws.
Window AppState::window_handle(std::shared_ptr<WindowState> window) {
  return Window(shared_from_this(), std::move(window));
}

}  // namespace detail
}  // namespace casement
