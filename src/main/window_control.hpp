// The bodies of the window, gate and app-window commands.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "casement/handle.hpp"
#include "casement/url.hpp"
#include "casement/window.hpp"

namespace kivor {

inline constexpr const char* DEFAULT_GAME_LABEL = "kivor-game";
// The platform's name in Persian script, the title of a further window given none.
inline constexpr const char* PLATFORM_WORD = "کیوار";
inline constexpr std::size_t MAX_LABEL_LENGTH = 48;

enum class WindowCtlOp { size, close, front, framed, frameless, maximize, fullscreen };

// Exact, case-sensitive names; any other text is none.
[[nodiscard]] std::optional<WindowCtlOp> parse_window_ctl_op(std::string_view op);

// A size in logical pixels: a default for none, raised to `lowest`, then lowered to `highest`.
struct SizeRule {
  double fallback;
  double lowest;
  double highest;
};
inline constexpr SizeRule RESIZE_WIDTH{1280, 320, 7680};
inline constexpr SizeRule RESIZE_HEIGHT{800, 240, 4320};
inline constexpr SizeRule NEW_WINDOW_WIDTH{1280, 480, 7680};
inline constexpr SizeRule NEW_WINDOW_HEIGHT{800, 360, 4320};
[[nodiscard]] double bounded_size(std::optional<double> given, SizeRule rule);

// ASCII letters, digits, "_" and "-" of `label`, at most MAX_LABEL_LENGTH; DEFAULT_GAME_LABEL when none stays.
[[nodiscard]] std::string sanitize_window_label(const std::optional<std::string>& label);
// The given title, also an empty one; PLATFORM_WORD when none is given.
[[nodiscard]] std::string title_or_platform_word(const std::optional<std::string>& title);

// Why an address was refused for a window or a new instance on the panel host.
enum class AddressRefusal { no_panel_address, bad_address, foreign_host };
// `url` parsed, when it is https on the host of DEFAULT_PANEL_URL (port, path, query not compared).
[[nodiscard]] std::expected<casement::Url, AddressRefusal> parse_panel_host_address(std::string_view url);

// The init script of a further panel window: __KV_PANEL_URL, then the bridge script.
[[nodiscard]] std::string panel_window_init_script(const casement::Url& panel);

[[nodiscard]] std::expected<void, std::string> kivor_window_ctl(const casement::Window& window, std::string_view op,
                                                                std::optional<double> width,
                                                                std::optional<double> height);

struct OpenWindowRequest {
  std::string url;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> label;
  std::optional<std::string> title;
};
// Brings forward the window of the label, or opens a new one at `url`.
[[nodiscard]] std::expected<void, std::string> kivor_open_window(const casement::AppHandle& app,
                                                                 const OpenWindowRequest& request);

// Shows the calling window, for the shell's own panel page only.
[[nodiscard]] std::expected<void, std::string> kivor_gate_show(const casement::Window& window);
[[nodiscard]] std::expected<void, std::string> kivor_app_ready(const casement::Window& window);

// The running program's own path, from /proc/self/exe.
[[nodiscard]] std::expected<std::string, std::string> running_program_path();

using ProgramLocator = std::function<std::expected<std::string, std::string>()>;
// Starts the program that `locate_program` names, once `url` has passed, with the
// address as its one argument; it runs on by itself.
[[nodiscard]] std::expected<void, std::string> kivor_open_app_window(std::string_view url,
                                                                     const ProgramLocator& locate_program);

}  // namespace kivor
