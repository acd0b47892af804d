// The application: built from a context, one command handler and one set-up
// hook; runs the GTK main loop on the thread that calls run().
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "casement/handle.hpp"
#include "casement/ipc.hpp"
#include "casement/runtime.hpp"
#include "casement/window.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace casement {

class PermissionTable;

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// An embedded file, stored Brotli-compressed.
struct EmbeddedAsset {
  std::span<const std::uint8_t> brotli;
  std::string mime_type;
};

struct AppContext {
  Identity identity;
  std::span<const std::uint8_t> default_icon_rgba;  // 32 x 32, 8-bit RGBA, row by row
  std::map<std::string, EmbeddedAsset, std::less<>> assets;  // keyed "/index.html"
  std::vector<std::string> page_api_scripts;  // given to every page when the global API is on
  bool global_api = true;
  std::shared_ptr<const PermissionTable> permissions;
  // Beginnings of the event names that only native code sends, beside the
  // framework's own "casement://": pages may listen for them but not emit them.
  std::vector<std::string> native_event_prefixes;
  std::optional<std::string> desktop_application_id;  // none: every start is its own instance
};

using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;

// Only a test harness sets these; the shell never does.
struct AppOptions {
  std::function<void(WebKitWebContext*)> configure_web_context;
};

class App {
 public:
  // Starts the toolkit; without a display the process ends with
  // "Failed to initialize gtk backend!".
  [[nodiscard]] static std::expected<App, std::string> build(AppContext context, CommandHandler handler,
                                                             SetupHook setup, AppOptions options = {});
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  // Runs the set-up hook, then the event loop until exit() or until the last
  // window has closed; answers the exit code. A failed set-up hook is fatal.
  int run();
  AppHandle handle() const;

 private:
  explicit App(std::shared_ptr<detail::AppState> state);
  std::shared_ptr<detail::AppState> state_;
};

// The framework's version, as the app plugin reports it.
inline constexpr std::string_view FRAMEWORK_VERSION = "0.4.0";

}  // namespace casement
