#pragma once

#include <cstdint>

namespace velmora {

// Wall-clock milliseconds since the UNIX epoch, rounded down; 0 while the clock
// reads before the epoch.
[[nodiscard]] std::int64_t now_unix_ms();

}  // namespace velmora
