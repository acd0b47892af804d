// The framework's shared state behind App, AppHandle and Window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "casement/app.hpp"
#include "call_admission.hpp"
#include "gobject_ptr.hpp"
#include "gui_dispatcher.hpp"
#include "plugins/resource_table.hpp"

namespace casement::detail {

struct WindowState {
  std::string label;
  std::uint64_t serial = 0;    // unique for the life of the process
  std::uint64_t document = 0;  // bumped on every document the webview commits
  // GUI thread only. Null once the window has been destroyed.
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  bool fullscreen = false;
  // A centring waits for the window manager's answer to the size asked for
  // last (set_inner_size), and for the window to be neither maximized nor
  // full screen; see Window::center.
  std::optional<std::pair<int, int>> asked_size;
  bool centre_pending = false;
  unsigned centre_request = 0;  // tells a late fallback timer that a newer centring came
  bool centre_signals_connected = false;
  // Events that the current page listens for, with their listener counts.
  std::unordered_map<std::string, int> listened_events;
  std::vector<std::function<void(WindowEvent)>> event_handlers;

  // The page it shows now.
  PageId page() const { return {serial, document}; }
};

struct WindowAccess {
  static std::shared_ptr<WindowState> state(const Window& window) { return window.window_.lock(); }
};

struct AppState : std::enable_shared_from_this<AppState> {
  AppState(AppContext context, CommandHandler handler, SetupHook setup, AppOptions options);

  // GUI thread: create a window and its webview, register it by label.
  std::expected<Window, std::string> create_window(WindowBuilder builder);
  // GUI thread: the window of the builder's label, or a new one.
  std::expected<AppHandle::FoundOrBuilt, std::string> find_or_create_window(WindowBuilder builder);
  void forget_window(WindowState& window);
  // GUI thread: the window's webview has committed a new document; what the
  // earlier one held (listeners, resources, the menu bar it set) goes.
  void begin_document(WindowState& window);
  std::shared_ptr<WindowState> find_window(std::string_view label) const;
  Window window_handle(std::shared_ptr<WindowState> window);
  // The window of a webview that this application created, or null.
  static std::shared_ptr<WindowState> window_of(WebKitWebView* webview);
  // GUI thread: hands the event to every listening page (or only to `target`).
  void deliver_event(const std::string& event, const std::string& payload_json,
                     const std::string* target_label = nullptr);

  bool request_exit(int code);

  AppContext context;
  CommandHandler handler;
  SetupHook setup;
  AppOptions options;

  std::shared_ptr<GuiDispatcher> gui = std::make_shared<GuiDispatcher>();
  Runtime runtime;

  std::mutex managed_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed;

  mutable std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;
  std::uint64_t windows_made = 0;  // GUI thread only

  ResourceTable resources;  // what pages hold by number through the plugins

  std::string invoke_key;
  CallAdmission admission;  // GUI thread only
  std::vector<std::string> page_api_sources;  // the page API scripts with the invoke key in place
  GObjectPtr<WebKitWebContext> web_context;           // shared by the windows whose pages may call
  GObjectPtr<WebKitWebContext> separate_web_context;  // of the others; made when the first opens
  GObjectPtr<GdkPixbuf> default_icon;
  GMainLoop* loop = nullptr;
  std::atomic<int> exit_code{0};
  std::atomic<bool> exit_requested{false};  // the first request decides the code
  std::atomic<bool> loop_ended{false};
};

struct HandleAccess {
  static AppState& state(const AppHandle& app) { return *app.state_; }
};

}  // namespace casement::detail
