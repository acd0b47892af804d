/*
 * Carries out the window commands on behalf of the page. kivor_window_ctl acts on the calling
 * window, kivor_open_window opens or raises a window by label, and kivor_open_app_window starts
 * this program again as a separate process. Both opening functions pass their address through
 * checked_address first, so only https addresses on the host of DEFAULT_PANEL_URL get further. The
 * gate and ready functions instead require the application's own page.
 */
#include "main/window_control.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <utility>

#include "kivor/settings.hpp"
#include "main/bridge.hpp"
#include "main/js_literal.hpp"
#include "support/os_error.hpp"
#include "support/own_page.hpp"
#include "support/process.hpp"

namespace kivor {

namespace {

// Names match exactly, case included. A new operation needs an entry here, a larger array size and
// a case in kivor_window_ctl.
constexpr std::array<std::pair<std::string_view, WindowCtlOp>, 7> WINDOW_CTL_OPS = {{
    {"size", WindowCtlOp::size},
    {"close", WindowCtlOp::close},
    {"front", WindowCtlOp::front},
    {"framed", WindowCtlOp::framed},
    {"frameless", WindowCtlOp::frameless},
    {"maximize", WindowCtlOp::maximize},
    {"fullscreen", WindowCtlOp::fullscreen},
}};

// Plain ASCII ranges, so the result does not depend on the locale or on the sign of char.
bool is_label_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Only the size itself can fail the command: leaving full screen or the
// maximized state and centring are best effort.
casement::OpResult resize(const casement::Window& window, std::optional<double> width, std::optional<double> height) {
  // The order matters: a full-screen or maximized window would not take the new size, and centring
  // has to follow it because the position depends on the size.
  const casement::LogicalSize size{bounded_size(width, RESIZE_WIDTH), bounded_size(height, RESIZE_HEIGHT)};
  (void)window.set_fullscreen(false);
  (void)window.unmaximize();
  if (auto resized = window.set_inner_size(size); !resized) return resized;
  (void)window.center();
  return {};
}

casement::OpResult bring_forward(const casement::Window& window) {
  (void)window.show();
  // A hidden window cannot take the focus, so it is shown first; only the focus result is
  // answered.
  return window.set_focus();
}

// The texts of the three refusals of parse_panel_host_address, per command.
struct RefusalTexts {
  const char* no_panel_address;
  const char* bad_address;
  const char* foreign_host;
};
constexpr RefusalTexts OPEN_WINDOW_REFUSALS{"kivor_open_window: no panel address", "kivor_open_window: bad address",
                                            "kivor_open_window: foreign host refused"};
constexpr RefusalTexts APP_WINDOW_REFUSALS{"kivor_open_app_window: no panel address", "bad address",
                                           "foreign host refused"};

// Gives each refusal the wording of the calling command. A new AddressRefusal needs a case here,
// because reaching std::unreachable is undefined behaviour.
std::expected<casement::Url, std::string> checked_address(std::string_view url, const RefusalTexts& texts) {
  auto address = parse_panel_host_address(url);
  if (address) return *address;
  switch (address.error()) {
    case AddressRefusal::no_panel_address:
      return std::unexpected(texts.no_panel_address);
    case AddressRefusal::bad_address:
      return std::unexpected(texts.bad_address);
    case AddressRefusal::foreign_host:
      return std::unexpected(texts.foreign_host);
  }
  std::unreachable();
}

}  // namespace

std::optional<WindowCtlOp> parse_window_ctl_op(std::string_view op) {
  for (const auto& [name, value] : WINDOW_CTL_OPS) {
    if (name == op) return value;
  }
  return std::nullopt;
}

// With fallback 800, lowest 200 and highest 4000, no value gives 800, 50 gives 200 and 9000 gives
// 4000. NaN gives 200, since fmax ignores a NaN operand; std::clamp would let it through.
double bounded_size(std::optional<double> given, SizeRule rule) {
  return std::fmin(std::fmax(given.value_or(rule.fallback), rule.lowest), rule.highest);
}

// "My game #1" becomes "Mygame1"; a label with nothing left, such as "###", becomes
// DEFAULT_GAME_LABEL. The limit counts kept characters only. Different labels can end up equal ("a
// b" and "ab") and then mean the same window.
std::string sanitize_window_label(const std::optional<std::string>& label) {
  std::string kept;
  // Bytes of non-ASCII characters are never label characters, so they drop out whole.
  for (char c : label.value_or(DEFAULT_GAME_LABEL)) {
    if (kept.size() == MAX_LABEL_LENGTH) break;
    if (is_label_character(c)) kept.push_back(c);
  }
  return kept.empty() ? DEFAULT_GAME_LABEL : kept;
}

// Only an absent title is replaced; an empty one stays empty.
std::string title_or_platform_word(const std::optional<std::string>& title) { return title.value_or(PLATFORM_WORD); }

// The whole host must match, so a subdomain of the panel's host is foreign too, while path and
// query are free. has_host is tested before the host is read.
std::expected<casement::Url, AddressRefusal> parse_panel_host_address(std::string_view url) {
  auto panel = casement::Url::parse(DEFAULT_PANEL_URL);
  if (!panel) return std::unexpected(AddressRefusal::no_panel_address);
  auto address = casement::Url::parse(url);
  if (!address) return std::unexpected(AddressRefusal::bad_address);
  if (address->scheme() != "https" || !address->has_host() || address->host() != panel->host()) {
    return std::unexpected(AddressRefusal::foreign_host);
  }
  return *address;
}

// Unlike main_init_script this sets no boot language; the panel global again comes before the
// bridge script.
std::string panel_window_init_script(const casement::Url& panel) {
  return "window.__KV_PANEL_URL=" + quote_script_literal(panel.href()) + ";\n" + std::string(BRIDGE_SCRIPT());
}

// Width and height count only for the size operation; the others ignore them.
std::expected<void, std::string> kivor_window_ctl(const casement::Window& window, std::string_view op,
                                                  std::optional<double> width, std::optional<double> height) {
  auto operation = parse_window_ctl_op(op);
  if (!operation) return std::unexpected("kivor_window_ctl: unknown op");
  switch (*operation) {
    case WindowCtlOp::size:
      return resize(window, width, height);
    case WindowCtlOp::close:
      return window.close();
    case WindowCtlOp::front:
      return bring_forward(window);
    case WindowCtlOp::framed:
      return window.set_decorations(true);
    case WindowCtlOp::frameless:
      return window.set_decorations(false);
    case WindowCtlOp::maximize:
      return window.maximize();
    case WindowCtlOp::fullscreen:
      return window.set_fullscreen(true);
  }
  std::unreachable();
}

std::expected<void, std::string> kivor_open_window(const casement::AppHandle& app, const OpenWindowRequest& request) {
  auto address = checked_address(request.url, OPEN_WINDOW_REFUSALS);
  if (!address) return std::unexpected(address.error());
  // The check above parsed the panel address already.
  const casement::Url panel = *casement::Url::parse(DEFAULT_PANEL_URL);
  // The sanitized label decides whether a window is found or built. The new window loads the
  // parsed form of the address, the one that was checked, not the raw text.
  auto window = app.find_or_build_window(
      casement::WindowBuilder(sanitize_window_label(request.label), casement::ExternalUrl{address->href()})
          .title(title_or_platform_word(request.title))
          .inner_size(bounded_size(request.width, NEW_WINDOW_WIDTH), bounded_size(request.height, NEW_WINDOW_HEIGHT))
          .focused(true)
          .initialization_script(panel_window_init_script(panel)));
  if (!window) return std::unexpected(window.error());
  // An open window is only brought forward: not navigated, resized or retitled.
  if (!window->built) {
    (void)bring_forward(window->window);
    return {};
  }
  (void)window->window.set_focus();
  return {};
}

std::expected<void, std::string> kivor_gate_show(const casement::Window& window) {
  if (!is_own_page(window)) return std::unexpected("gate: not the application's own page");
  return window.show();
}

// Only answers whether the caller is the application's own page; the window is left as it is.
std::expected<void, std::string> kivor_app_ready(const casement::Window& window) {
  if (!is_own_page(window)) return std::unexpected("ready: not the application's own page");
  return {};
}

std::expected<std::string, std::string> running_program_path() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length < 0) return std::unexpected(os_error_text(errno));
  // readlink cuts a long path silently and adds no closing NUL. A full buffer may therefore be a
  // cut path and is refused: with a PATH_MAX of 4096, 4095 bytes pass and 4096 do not.
  if (static_cast<std::size_t>(length) == sizeof path) return std::unexpected(os_error_text(ENAMETOOLONG));
  return std::string(path, static_cast<std::size_t>(length));
}

// The address becomes the new process's first argument, which prepare_shell_start hands to
// choose_panel_url. The program is located only after the address is accepted, and the child is
// detached so that it is reaped without anyone waiting.
std::expected<void, std::string> kivor_open_app_window(std::string_view url, const ProgramLocator& locate_program) {
  auto address = checked_address(url, APP_WINDOW_REFUSALS);
  if (!address) return std::unexpected(address.error());
  auto program = locate_program();
  if (!program) return std::unexpected(program.error());
  auto pid = start_process(*program, {address->href()});
  if (!pid) return std::unexpected(pid.error());
  detach_process(*pid);
  return {};
}

}  // namespace kivor
