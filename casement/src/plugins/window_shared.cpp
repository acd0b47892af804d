#include "plugins/window_shared.hpp"

#include "plugins/plugins.hpp"

namespace casement::detail {

std::expected<std::shared_ptr<WindowState>, std::string> target_window(const CommandCall& call,
                                                                       std::string_view kind) {
  auto label = optional_text_argument(call, "label");
  if (!label) return std::unexpected(label.error());
  std::shared_ptr<WindowState> window;
  if (*label) {
    window = HandleAccess::state(call.app).find_window(**label);
    if (!window) return std::unexpected(std::string(kind) + " not found: " + **label);
  } else {
    window = WindowAccess::state(call.window);
  }
  if (!window || !window->window) return std::unexpected(WINDOW_CLOSED_TEXT);
  return window;
}

int scale_of(const WindowState& window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window.window)); }

nlohmann::json physical_position(const GdkRectangle& area, int scale) {
  return {{"x", area.x * scale}, {"y", area.y * scale}};
}

nlohmann::json physical_size(const GdkRectangle& area, int scale) {
  return {{"width", area.width * scale}, {"height", area.height * scale}};
}

}  // namespace casement::detail
