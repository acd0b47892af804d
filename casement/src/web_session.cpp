// A window whose pages may call nothing shares no website data with the windows
// whose pages may: a service worker that such a page registered could otherwise
// answer for the pages of an admitted window, and those pages call in its name.
// One ephemeral context serves all such windows and forgets everything when the
// process ends. Their pages still get the user's cookies as they are when the
// window opens (a platform page knows who is signed in by them); nothing that
// they set flows back.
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
  GObjectPtr<WebKitCookieManager> target;
  int cookies_in_flight = 0;

  void load() const {
    auto state = window.lock();
    if (state && state->webview) webkit_web_view_load_uri(state->webview, address.c_str());
  }
};

void on_cookie_added(GObject* manager, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingLoad*>(data);
  // A cookie that does not go in is no reason to leave the window empty.
  (void)webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
  if (--pending->cookies_in_flight > 0) return;
  pending->load();
  delete pending;
}

void on_shared_cookies(GObject* manager, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingLoad*>(data);
  GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
  pending->cookies_in_flight = static_cast<int>(g_list_length(cookies));
  if (pending->cookies_in_flight == 0) {
    pending->load();
    delete pending;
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

}  // namespace

GObjectPtr<WebKitWebContext> new_web_context(AppState& app, GObjectPtr<WebKitWebContext> web_context) {
  register_local_content(web_context.get(), app.context);
  register_ipc_transport(web_context.get(), app);
  if (app.options.configure_web_context) app.options.configure_web_context(web_context.get());
  return web_context;
}

WebKitWebContext* web_context_for(AppState& app, const std::string& label) {
  assert_gui_thread(*app.gui, "web_context_for");
  if (!needs_web_state_of_its_own(app, label)) return app.web_context.get();
  if (!app.separate_web_context) {
    app.separate_web_context =
        new_web_context(app, GObjectPtr<WebKitWebContext>(webkit_web_context_new_ephemeral()));
  }
  return app.separate_web_context.get();
}

void load_first_page(AppState& app, const std::shared_ptr<WindowState>& window, std::string address) {
  WebKitWebContext* context = webkit_web_view_get_context(window->webview);
  if (context == app.web_context.get()) {
    webkit_web_view_load_uri(window->webview, address.c_str());
    return;
  }
  auto* pending = new PendingLoad{window, std::move(address),
                                  GObjectPtr<WebKitCookieManager>::ref(cookie_manager_of(context))};
  webkit_cookie_manager_get_all_cookies(cookie_manager_of(app.web_context.get()), nullptr, on_shared_cookies,
                                        pending);
}

}  // namespace casement::detail
