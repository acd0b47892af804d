// The operating system's error text as the shell answers it to pages.
#pragma once

#include <cstring>
#include <string>

namespace kivor {

// "No such file or directory (os error 2)"
inline std::string os_error_text(int error_number) {
  char buffer[256];
  const char* description = strerror_r(error_number, buffer, sizeof buffer);  // GNU form
  return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace kivor
