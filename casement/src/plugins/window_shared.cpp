#include "plugins/window_shared.hpp"

namespace casement::detail {

int scale_of(const WindowState& window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window.window)); }

nlohmann::json physical_position(const GdkRectangle& area, int scale) {
  return {{"x", area.x * scale}, {"y", area.y * scale}};
}

nlohmann::json physical_size(const GdkRectangle& area, int scale) {
  return {{"width", area.width * scale}, {"height", area.height * scale}};
}

}  // namespace casement::detail
