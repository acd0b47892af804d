// The operating system's error text as the shell answers it to pages.
#pragma once

#include <cstring>
#include <string>
#include <system_error>

namespace kivor {

// "No such file or directory (os error 2)"
inline std::string os_error_text(int error_number) {
  char buffer[256];
  const char* description = strerror_r(error_number, buffer, sizeof buffer);  // GNU form
  return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

// The operating system's error text for an error of std::filesystem.
inline std::string error_code_text(const std::error_code& error) {
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

}  // namespace kivor
