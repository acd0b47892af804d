// The one way to write JSON that may hold outside text (page arguments, file names, network
// answers): bytes that are not UTF-8 become U+FFFD instead of an exception.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

namespace casement {

[[nodiscard]] inline std::string json_text(const nlohmann::json& value) {
  if (value.is_null()) return "null";  // the answer of most commands
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

[[nodiscard]] inline std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A single text as a JSON string.
template <class Text>
  requires std::is_convertible_v<const Text&, std::string_view>
[[nodiscard]] std::string json_text(const Text& text) {
  return json_text(nlohmann::json(std::string_view(text)));
}

}  // namespace casement
