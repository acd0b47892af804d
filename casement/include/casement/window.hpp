// Windows with one webview each, and the operations on them. A `Window` is a
// cheap handle that may be copied to and used from any thread: every operation
// is carried out on the GUI thread and answers its result.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace casement {

namespace detail {
struct AppState;
struct WindowState;
struct WindowAccess;
}  // namespace detail

using OpResult = std::expected<void, std::string>;

// How long clear_all_browsing_data waits for the web context to answer.
inline constexpr std::chrono::seconds CLEAR_BROWSING_DATA_LIMIT{4};

// The error of every operation on a window that has been closed.
inline constexpr const char* WINDOW_CLOSED_TEXT = "the window is closed";

// What a webview shows first: an external address, or an embedded asset
// served as local content (a path such as "index.html").
struct ExternalUrl {
  std::string url;
};
struct AssetPath {
  std::string path;
};
using WebviewContent = std::variant<ExternalUrl, AssetPath>;

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

class WindowBuilder {
 public:
  WindowBuilder(std::string label, WebviewContent content);

  WindowBuilder& title(std::string text);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& maximized(bool on);
  WindowBuilder& visible(bool on);
  WindowBuilder& focused(bool on);
  // Runs in the top frame at document start of every page, after the page API.
  WindowBuilder& initialization_script(std::string script);
  // On, dropped files become the event "casement://drag-drop" ({"paths": [...]})
  // for the window's pages; off leaves every drag and drop to the page itself.
  WindowBuilder& drag_and_drop(bool on);

 private:
  friend struct detail::AppState;
  std::string label_;
  WebviewContent content_;
  std::string title_;
  LogicalSize inner_size_{800, 600};
  std::optional<LogicalSize> min_inner_size_;
  bool maximized_ = false;
  bool visible_ = true;
  bool focused_ = true;
  bool drag_and_drop_ = true;
  std::vector<std::string> init_scripts_;
};

enum class WindowEvent { focused, unfocused };

class Window {
 public:
  const std::string& label() const { return label_; }

  OpResult show() const;
  OpResult hide() const;
  OpResult set_focus() const;
  OpResult set_inner_size(LogicalSize size) const;
  // Centres the window's frame on its monitor once the window manager has
  // answered: the window normal (not maximized, not full screen) at the size
  // last asked for; answers as soon as the centring is arranged.
  OpResult center() const;
  OpResult set_fullscreen(bool on) const;
  OpResult maximize() const;
  OpResult unmaximize() const;
  OpResult close() const;
  OpResult set_decorations(bool on) const;

  std::expected<std::string, std::string> url() const;
  OpResult navigate(const std::string& url) const;
  // Every kind of website data of the window's web context, waited for at most
  // CLEAR_BROWSING_DATA_LIMIT. Not on the GUI thread, which would have to wait for itself.
  OpResult clear_all_browsing_data() const;
  // Runs `operation` on the GUI thread with the window's WebKit view.
  OpResult with_webview(std::function<void(WebKitWebView*)> operation) const;
  // Runs `function_body` as the body of an async function in the page's main
  // world and answers its result as JSON, promises awaited; waits at most
  // `timeout`. Not on the GUI thread, which would have to wait for itself.
  std::expected<nlohmann::json, std::string> evaluate(const std::string& function_body,
                                                      std::chrono::milliseconds timeout) const;

  std::expected<std::string, std::string> title() const;
  std::expected<LogicalSize, std::string> inner_size() const;
  std::expected<bool, std::string> is_maximized() const;
  std::expected<bool, std::string> is_fullscreen() const;
  std::expected<bool, std::string> is_visible() const;
  std::expected<bool, std::string> is_focused() const;
  std::expected<bool, std::string> is_decorated() const;

  // Handlers run on the GUI thread, for the life of the window.
  void on_window_event(std::function<void(WindowEvent)> handler) const;

 private:
  friend struct detail::AppState;
  friend struct detail::WindowAccess;
  Window(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::WindowState> window);
  template <class R, class F>
  R on_gui(F&& operation) const;

  std::string label_;
  std::shared_ptr<detail::AppState> app_;
  std::weak_ptr<detail::WindowState> window_;
};

}  // namespace casement
