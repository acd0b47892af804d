#include "support/args.hpp"

#include <cmath>
#include <limits>

#include "casement/json_text.hpp"

namespace kivor {

namespace {

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + casement::json_text(value) + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + casement::json_text(value) + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + casement::json_text(value) + "`";
    case nlohmann::json::value_t::string: return "string " + casement::json_text(value);
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

}  // namespace

std::string mismatch_description(const nlohmann::json& found, std::string_view expected) {
  const bool negative_integer = found.is_number_integer() && !found.is_number_unsigned();
  return std::string(negative_integer && expected == "u64" ? "invalid value: " : "invalid type: ") + describe(found) +
         ", expected " + std::string(expected);
}

std::string ArgReader::error(const char* key, const std::string& reason) const {
  return std::string("invalid args `") + key + "` for command `" + std::string(command_) + "`: " + reason;
}

ArgResult<const nlohmann::json*> ArgReader::lookup(const char* key) const {
  if (std::holds_alternative<casement::RawBytes>(payload_)) {
    return std::unexpected(error(key, "command " + std::string(command_) + " expected a value for key " + key +
                                          " but the IPC call used a bytes payload"));
  }
  const auto& args = std::get<nlohmann::json>(payload_);
  if (!args.is_object()) return nullptr;
  auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

ArgResult<std::string> ArgReader::text(const char* key) const {
  auto text = text_view(key);
  if (!text) return std::unexpected(text.error());
  return std::string(*text);
}

ArgResult<std::string_view> ArgReader::text_view(const char* key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(error(key, "command " + std::string(command_) + " missing required key " + key));
  if (!(*value)->is_string()) return std::unexpected(error(key, mismatch_description(**value, "a string")));
  return std::string_view((*value)->get_ref<const std::string&>());
}

ArgResult<std::optional<std::string>> ArgReader::optional_text(const char* key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::nullopt;
  if (!(*value)->is_string()) return std::unexpected(error(key, mismatch_description(**value, "a string")));
  return (*value)->get<std::string>();
}

ArgResult<std::optional<double>> ArgReader::optional_double(const char* key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::nullopt;
  if (!(*value)->is_number()) return std::unexpected(error(key, mismatch_description(**value, "f64")));
  return (*value)->get<double>();
}

ArgResult<std::optional<float>> ArgReader::optional_single(const char* key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::nullopt;
  if (!(*value)->is_number()) return std::unexpected(error(key, mismatch_description(**value, "f32")));
  const double wide = (*value)->get<double>();
  // Magnitudes beyond the single range become infinite, as a narrowing conversion would give.
  if (std::abs(wide) > std::numeric_limits<float>::max()) {
    const float infinity = std::numeric_limits<float>::infinity();
    return std::signbit(wide) ? -infinity : infinity;
  }
  return static_cast<float>(wide);
}

ArgResult<std::optional<std::uint64_t>> ArgReader::optional_unsigned(const char* key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::nullopt;
  const nlohmann::json& number = **value;
  if (number.is_number_unsigned()) return number.get<std::uint64_t>();
  if (number.is_number_integer() && number.get<std::int64_t>() == 0) return 0;  // "-0"
  return std::unexpected(error(key, mismatch_description(number, "u64")));
}

}  // namespace kivor
