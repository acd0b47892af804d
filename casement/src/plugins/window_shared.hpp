// What the window and webview plugins share: areas as pages see them, in
// physical pixels (GTK's application pixels times the scale factor).
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app_state.hpp"
#include "casement/ipc.hpp"

namespace casement::detail {

// GDK's integer scale factor of the window.
int scale_of(const WindowState& window);

// {"x": X, "y": Y}
nlohmann::json physical_position(const GdkRectangle& area, int scale);
// {"width": W, "height": H}
nlohmann::json physical_size(const GdkRectangle& area, int scale);

}  // namespace casement::detail
