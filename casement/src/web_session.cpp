// A window whose pages may call nothing shares no website data with the windows
// whose pages may: a service worker that such a page registered could otherwise
// answer for the pages of an admitted window, and those pages call in its name.
// One ephemeral context serves all such windows and forgets everything when the
// process ends. Their pages still get the user's cookies as they are when the
// window opens (a platform page knows who is signed in by them); nothing that
// they set flows back. Workers that such windows registered in the shared
// session before it was kept apart cannot be told from others: the shared
// session's workers are forgotten once, on the first start that keeps it apart.
#include "web_session.hpp"

#include <libsoup/soup.h>

#include "app_state.hpp"
#include "casement/acl.hpp"
#include "ipc_transport.hpp"
#include "local_content.hpp"

namespace casement::detail {

namespace {

bool needs_web_state_of_its_own(const AppState& app, const std::string& label) {
  return app.context.permissions && !app.context.permissions->may_call_anything(label, label);
}

// The first load of a window, once the cookies it waits for are in place.
struct PendingLoad {
  std::weak_ptr<WindowState> window;
  std::string address;
  // WebKit's cookie managers need their contexts until the copy is over, also when the
  // application ends first and the answers come in the loop of a later one.
  GObjectPtr<WebKitWebContext> source_context;
  GObjectPtr<WebKitWebContext> target_context;
  GObjectPtr<WebKitCookieManager> target;
  int cookies_in_flight = 0;

  bool window_is_open() const {
    auto state = window.lock();
    return state && state->webview;
  }
  void load() const {
    if (auto state = window.lock(); state && state->webview) {
      webkit_web_view_load_uri(state->webview, address.c_str());
    }
  }
};

// WebKit lets go of its task after the callback, and the task's cookie manager still needs
// its context then: what a callback holds goes in a later turn of the loop.
void delete_later(PendingLoad* pending) {
  g_idle_add(
      [](gpointer done) {
        delete static_cast<PendingLoad*>(done);
        return G_SOURCE_REMOVE;
      },
      pending);
}

void on_cookie_added(GObject* manager, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingLoad*>(data);
  // A cookie that does not go in is no reason to leave the window empty.
  (void)webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
  if (--pending->cookies_in_flight > 0) return;
  pending->load();
  delete_later(pending);
}

void on_shared_cookies(GObject* manager, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingLoad*>(data);
  GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
  if (!pending->window_is_open()) {
    // The window has closed meanwhile, and its web context may have gone with it.
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    delete_later(pending);
    return;
  }
  pending->cookies_in_flight = static_cast<int>(g_list_length(cookies));
  if (pending->cookies_in_flight == 0) {
    pending->load();
    delete_later(pending);
  }
  for (GList* cookie = cookies; cookie; cookie = cookie->next) {
    webkit_cookie_manager_add_cookie(pending->target.get(), static_cast<SoupCookie*>(cookie->data), nullptr,
                                     on_cookie_added, pending);
  }
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
}

WebKitCookieManager* cookie_manager_of(WebKitWebContext* context) {
  return webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context));
}

// Marks a shared session that holds no worker of a window without calls.
constexpr const char* SEPARATE_STATE_MARKER = "casement-separate-web-state";
constexpr guint WAIT_FOR_CLEARING_MS = 5000;

// Shared with the callback, which may come after the wait has given up.
struct Clearing {
  GObjectPtr<WebKitWebContext> context;  // WebKit needs it until the answer
  bool done = false;
  bool cleared = false;
};

void on_registrations_cleared(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Clearing>> clearing(static_cast<std::shared_ptr<Clearing>*>(data));
  (*clearing)->cleared =
      webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
  (*clearing)->done = true;
}

gboolean on_wait_over(gpointer over) {
  *static_cast<bool*>(over) = true;
  return G_SOURCE_REMOVE;
}

// In the user's data folder, under the application's identifier.
std::string separate_state_marker(const AppState& app) {
  const std::string& identifier = app.context.identity.identifier;
  if (identifier.empty()) return {};
  g_autofree char* marker = g_build_filename(g_get_user_data_dir(), identifier.c_str(), SEPARATE_STATE_MARKER, nullptr);
  return marker;
}

// WebKit's data manager crashes on a request (a clearing) until a view has been made with
// its context; a view made and dropped at once is enough.
void prepare_for_data_requests(WebKitWebContext* web_context) {
  GtkWidget* view = webkit_web_view_new_with_context(web_context);
  g_object_ref_sink(view);
  gtk_widget_destroy(view);
  g_object_unref(view);
}

}  // namespace

void forget_workers_of_earlier_sessions(AppState& app) {
  const std::string marker = separate_state_marker(app);
  if (marker.empty() || g_file_test(marker.c_str(), G_FILE_TEST_EXISTS)) return;
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(app.web_context.get());
  auto clearing =
      std::make_shared<Clearing>(Clearing{.context = GObjectPtr<WebKitWebContext>::ref(app.web_context.get())});
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS, 0, nullptr,
                                    on_registrations_cleared, new std::shared_ptr<Clearing>(clearing));
  // Waited for before the first window, so that no page meets such a worker; the loop does not run yet.
  bool over = false;
  const guint timer = g_timeout_add(WAIT_FOR_CLEARING_MS, on_wait_over, &over);
  while (!clearing->done && !over) g_main_context_iteration(nullptr, TRUE);
  if (!over) g_source_remove(timer);
  g_autofree char* folder = g_path_get_dirname(marker.c_str());
  if (clearing->cleared && g_mkdir_with_parents(folder, 0700) == 0) {
    (void)g_file_set_contents(marker.c_str(), "", 0, nullptr);
  }
}

GObjectPtr<WebKitWebContext> new_web_context(AppState& app, GObjectPtr<WebKitWebContext> web_context) {
  register_local_content(web_context.get(), app.context);
  register_ipc_transport(web_context.get(), app);
  if (app.options.configure_web_context) app.options.configure_web_context(web_context.get());
  prepare_for_data_requests(web_context.get());
  return web_context;
}

WebKitWebContext* web_context_for(AppState& app, const std::string& label) {
  assert_gui_thread(*app.gui, "web_context_for");
  if (!needs_web_state_of_its_own(app, label)) return app.web_context.get();
  if (!app.separate_web_context) {
    app.separate_web_context = new_web_context(app, GObjectPtr<WebKitWebContext>(webkit_web_context_new_ephemeral()));
  }
  return app.separate_web_context.get();
}

void load_first_page(AppState& app, const std::shared_ptr<WindowState>& window, std::string address) {
  WebKitWebContext* context = webkit_web_view_get_context(window->webview);
  if (context == app.web_context.get()) {
    webkit_web_view_load_uri(window->webview, address.c_str());
    return;
  }
  auto* pending = new PendingLoad{window, std::move(address), GObjectPtr<WebKitWebContext>::ref(app.web_context.get()),
                                  GObjectPtr<WebKitWebContext>::ref(context),
                                  GObjectPtr<WebKitCookieManager>::ref(cookie_manager_of(context))};
  webkit_cookie_manager_get_all_cookies(cookie_manager_of(app.web_context.get()), nullptr, on_shared_cookies, pending);
}

void clear_separate_web_state(AppState& app) {
  assert_gui_thread(*app.gui, "clear_separate_web_state");
  if (!app.separate_web_context) return;
  // The context is held until after the answer, which WebKit needs it for.
  auto* context = WEBKIT_WEB_CONTEXT(g_object_ref(app.separate_web_context.get()));
  webkit_website_data_manager_clear(
      webkit_web_context_get_website_data_manager(context), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer held) {
        (void)webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE, [](gpointer) { return G_SOURCE_REMOVE; }, held, g_object_unref);
      },
      context);
}

}  // namespace casement::detail
