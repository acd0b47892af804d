// Monitors as the window plugin answers them, in physical pixels:
// {"name", "position", "size", "workArea": {"position", "size"}, "scaleFactor"}.
#pragma once

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

namespace casement::detail {

// Null for no monitor.
nlohmann::json monitor_json(GdkMonitor* monitor);
nlohmann::json all_monitors_json(GdkDisplay* display);
// The monitor whose area holds the physical point, or null.
GdkMonitor* monitor_at_physical_point(GdkDisplay* display, double x, double y);

}  // namespace casement::detail
