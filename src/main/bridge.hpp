// BRIDGE_SCRIPT: the page-side half of the shell, compiled in from resources/bridge.js.
#pragma once

#include <string_view>

namespace kivor {

std::string_view BRIDGE_SCRIPT();

}  // namespace kivor
