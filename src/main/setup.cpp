/*
 * Builds the main window and everything attached to it at start. setup_shell registers the slots,
 * gets the first address from start_shared_session, builds the window with its init script, then
 * adjusts the webview. The permission handler is connected only for an http panel address, and the
 * sign-out watch only when shared sign-in is enabled. Both need the built window, so a failed
 * build ends the set-up with its error before them.
 */
#include "main/setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "casement/url.hpp"
#include "main/bridge.hpp"
#include "downloads/downloads.hpp"
#include "main/js_literal.hpp"
#include "support/text.hpp"
#include "signin/shared_signin.hpp"
#include "signin/signout_watch.hpp"

namespace kivor {

namespace {

// Tests the prefix only; first_content still has to parse the address before it loads it.
bool starts_with_http(const std::string& address) { return address.starts_with("http"); }

// What the main webview loads first: an http(s) address as given, else the stub page.
casement::WebviewContent first_content(const std::string& navigation_address) {
  if (starts_with_http(navigation_address)) {
    if (auto url = casement::Url::parse(navigation_address)) return casement::ExternalUrl{url->href()};
  }
  return casement::AssetPath{"index.html"};
}

// None when the address does not parse or has no host, so callers must test before they compare.
std::optional<std::string> host_of(const std::string& address) {
  auto url = casement::Url::parse(address);
  if (!url || !url->has_host()) return std::nullopt;
  return url->host();
}

// Without its watcher thread the shell would miss sign-outs made elsewhere: that is fatal.
void attach_signout_watch(const casement::Window& main_window, const std::string& panel_url) {
  // The handler outlives this call, so it holds its own copies of the window and the URL; the
  // thread below gets copies too.
  main_window.on_window_event([main_window, panel_url](casement::WindowEvent event) {
    on_main_window_event(main_window, panel_url, event);
  });
  try {
    std::thread(run_signout_watcher, main_window, panel_url).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "failed to spawn the sign-out watcher thread: %s\n", error.what());
    std::abort();
  }
}

}  // namespace

// Each variable is cut at the first of "_.-@" and must leave exactly two bytes: "fa_IR.UTF-8"
// gives "fa". "C.UTF-8" leaves one byte, so the next variable is tried, as it is for an unset,
// empty or non-UTF-8 value.
std::string read_boot_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value)) continue;
    const std::string language = unicode_lower(before_first_of(value, "_.-@"));
    if (language.size() == 2) return language;
  }
  return {};
}

// The globals come first so that they are set by the time the bridge script runs. An empty boot
// language still defines its global, as an empty string.
std::string main_init_script(const std::string& panel_url, const std::string& boot_language) {
  return "window.__KV_PANEL_URL=" + quote_script_literal(panel_url) + ";\n" +
         "window.__KV_BOOT_LANG=" + quote_script_literal(boot_language) + ";\n" + std::string(BRIDGE_SCRIPT());
}

std::expected<casement::Window, std::string> build_main_window(casement::AppHandle& app,
                                                               const std::string& navigation_address,
                                                               std::string title, const std::string& panel_url,
                                                               const std::string& boot_language) {
  return app.build_window(casement::WindowBuilder(MAIN_WINDOW_LABEL, first_content(navigation_address))
                              .title(std::move(title))
                              .inner_size(1280, 800)
                              .min_inner_size(480, 360)
                              .maximized(true)
                              .visible(true)
                              .initialization_script(main_init_script(panel_url, boot_language))
                              .drag_and_drop(false));
}

// Peer connections and media capture are separate WebKit settings, and calls from a page need
// both.
void enable_webrtc_media(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!settings) return;
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

// The host lives on the heap because the signal connection outlives this call. The closure owns it
// and deletes it when the handler is disconnected or the view goes away.
void connect_permission_handler(WebKitWebView* view, std::optional<std::string> panel_host) {
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request),
                        new std::optional<std::string>(std::move(panel_host)),
                        [](gpointer host, GClosure*) { delete static_cast<std::optional<std::string>*>(host); },
                        GConnectFlags(0));
}

// Grants location, camera and microphone requests only while the view's page is on the panel's
// host. Without a panel host or a page address everything is denied; other kinds of request are
// denied even to the panel.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer panel_host) {
  const auto& host = *static_cast<const std::optional<std::string>*>(panel_host);
  const char* uri = webkit_web_view_get_uri(view);
  const auto page_host = uri ? host_of(uri) : std::nullopt;
  const bool from_panel = host && page_host && *page_host == *host;
  const bool allowed_kind =
      WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) || WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request);
  if (from_panel && allowed_kind) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // The request has been answered, so WebKit's default handling must not run.
  return TRUE;
}

std::expected<void, std::string> setup_shell(casement::AppHandle& app, std::string title,
                                             const std::string& panel_url) {
  // The slots are registered before the window is built, so they are in place when its first page
  // loads.
  app.manage<UpdateSlot>();
  app.manage<SolvakSlot>();
  const std::string navigation_address = start_shared_session(panel_url);
  const std::string boot_language = read_boot_language();
  auto main_window = build_main_window(app, navigation_address, std::move(title), panel_url, boot_language);
  if (!main_window) return std::unexpected(main_window.error());
  (void)main_window->with_webview(enable_webrtc_media);
  if (starts_with_http(panel_url)) {
    (void)main_window->with_webview(
        [host = host_of(panel_url)](WebKitWebView* view) { connect_permission_handler(view, host); });
  }
  if (shared_signin_enabled()) attach_signout_watch(*main_window, panel_url);
  return {};
}

}  // namespace kivor
