#pragma once

#include "casement/window.hpp"

namespace kivor {

inline constexpr const char* MAIN_WINDOW_LABEL = "main";

// The calling window is the window labelled "main" and shows an https page on
// the host of DEFAULT_PANEL_URL; every failure on the way is a no.
bool is_own_page(const casement::Window& window);

}  // namespace kivor
