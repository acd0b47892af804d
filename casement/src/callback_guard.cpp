/*
 * Reports a failed callback as one line on standard error, without throwing.
 */
#include "callback_guard.hpp"

#include <cstdio>

namespace casement::detail {

void log_callback_failure(const char* where, const std::string& what) noexcept {
  std::fprintf(stderr, "casement: %s failed: %s\n", where, what.c_str());
}

}  // namespace casement::detail
