// The set-up hook: the download slots, the first address and the main window.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "casement/app.hpp"
#include "support/own_page.hpp"

namespace kivor {

[[nodiscard]] std::expected<void, std::string> setup_shell(casement::AppHandle& app, std::string title,
                                                           const std::string& panel_url);

// Two bytes of LC_ALL, LC_MESSAGES or LANG, lower-cased; or empty.
std::string read_boot_language();

// The main window's one init script: the two page globals, then the bridge script.
std::string main_init_script(const std::string& panel_url, const std::string& boot_language);

[[nodiscard]] std::expected<casement::Window, std::string> build_main_window(casement::AppHandle& app,
                                                                             const std::string& navigation_address,
                                                                             std::string title,
                                                                             const std::string& panel_url,
                                                                             const std::string& boot_language);

void enable_webrtc_media(WebKitWebView* view);
void connect_permission_handler(WebKitWebView* view, std::optional<std::string> panel_host);
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer panel_host);

}  // namespace kivor
