#pragma once

#include <string_view>

namespace velmora {

// One diagnostic line on standard error: "[kivor-signin] " + text.
void signin_log(std::string_view text);

}  // namespace velmora
