#pragma once

#include "casement/window.hpp"

namespace kivor {

// The calling window is the window labelled "main" and shows an https page on
// the host of DEFAULT_PANEL_URL; every failure on the way is a no.
bool is_own_page(const casement::Window& window);

}  // namespace kivor
