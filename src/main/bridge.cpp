#include "main/bridge.hpp"

#include <cstddef>

extern const unsigned char kivor_bridge_js[];
extern const std::size_t kivor_bridge_js_size;

namespace kivor {

std::string_view BRIDGE_SCRIPT() { return {reinterpret_cast<const char*>(kivor_bridge_js), kivor_bridge_js_size}; }

}  // namespace kivor
