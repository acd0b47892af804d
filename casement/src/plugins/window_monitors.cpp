#include "plugins/window_monitors.hpp"

#include "plugins/window_shared.hpp"

namespace casement::detail {

nlohmann::json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  // GDK names a monitor by its model, which X11 fills with the output's name.
  const char* name = gdk_monitor_get_model(monitor);
  return {{"name", name ? nlohmann::json(name) : nlohmann::json(nullptr)},
          {"position", physical_position(geometry, scale)},
          {"size", physical_size(geometry, scale)},
          {"workArea",
           {{"position", physical_position(work_area, scale)}, {"size", physical_size(work_area, scale)}}},
          {"scaleFactor", scale}};
}

nlohmann::json all_monitors_json(GdkDisplay* display) {
  nlohmann::json monitors = nlohmann::json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  }
  return monitors;
}

GdkMonitor* monitor_at_physical_point(GdkDisplay* display, double x, double y) {
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    if (x >= area.x * scale && x < (area.x + area.width) * scale && y >= area.y * scale &&
        y < (area.y + area.height) * scale) {
      return monitor;
    }
  }
  return nullptr;
}

}  // namespace casement::detail
