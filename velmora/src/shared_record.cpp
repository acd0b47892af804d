/*
 * Makes, writes and reads the JSON text of the shared sign-in record. `new_shared_record` applies
 * the same user id and token rules as `decode_shared_record`, so a record it makes can be read
 * back once encoded. Decoding goes in stages: parse while watching for repeated keys, pick the
 * fields from an object or an array, check their types, then apply the record's rules. A failure
 * at any stage gives none, without a reason.
 */
#include "velmora/shared_record.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "text.hpp"
#include "velmora/unix_time.hpp"

namespace velmora {

namespace {

using nlohmann::json;

bool is_ascii_alphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_valid_user_id(std::string_view user_id) {
  if (user_id.empty() || user_id.size() > 64) return false;
  return std::ranges::all_of(user_id,
                             [](char c) { return is_ascii_alphanumeric(c) || c == '_' || c == '-'; });
}

bool is_valid_refresh_token(std::string_view token) {
  return token.size() >= 16 && token.size() <= 4096 && check_token_chars(token);
}

constexpr std::array<std::string_view, 4> kRecordKeys = {"v", "user_id", "refresh_token", "updated_at"};

// A JSON integer written without fraction or exponent, within the signed 64-bit range.
std::optional<std::int64_t> as_int64(const json& value) {
  // The parser keeps non-negative integers as unsigned, and `is_number_integer` is true for those
  // too, so this test has to come first. Otherwise 9223372036854775808 would turn negative instead
  // of giving none.
  if (value.is_number_unsigned()) {
    const auto unsigned_value = value.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(unsigned_value);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The four fields as read, before the record's rules are applied.
struct RecordFields {
  const json* v = nullptr;
  const json* user_id = nullptr;
  const json* refresh_token = nullptr;
  const json* updated_at = nullptr;  // none: 0
};

std::optional<SharedRecord> record_from_fields(const RecordFields& fields) {
  if (!fields.v || !fields.user_id || !fields.refresh_token) return std::nullopt;
  const auto v = as_int64(*fields.v);
  // Checked before the cast to eight bits: 257 would become 1 there and pass the version check.
  if (!v || *v < 0 || *v > 255) return std::nullopt;
  if (!fields.user_id->is_string() || !fields.refresh_token->is_string()) return std::nullopt;
  std::int64_t updated_at = 0;
  // A missing time reads as 0, but one that is there and is not an integer, such as 1.5, spoils
  // the whole record.
  if (fields.updated_at) {
    const auto read = as_int64(*fields.updated_at);
    if (!read) return std::nullopt;
    updated_at = *read;
  }
  return SharedRecord{static_cast<std::uint8_t>(*v), fields.user_id->get<std::string>(),
                      fields.refresh_token->get<std::string>(), updated_at};
}

std::optional<SharedRecord> record_from_object(const json& object) {
  using detail::json_member;
  return record_from_fields({json_member(object, "v"), json_member(object, "user_id"),
                             json_member(object, "refresh_token"), json_member(object, "updated_at")});
}

// The positional form, in the order of `kRecordKeys`: three elements leave `updated_at` at 0 and a
// fifth is refused, whereas extra keys of an object are ignored.
std::optional<SharedRecord> record_from_array(const json& array) {
  if (array.size() < 3 || array.size() > 4) return std::nullopt;
  return record_from_fields({&array[0], &array[1], &array[2], array.size() == 4 ? &array[3] : nullptr});
}

// The stored value; none when it is not JSON or names one of the record's keys twice.
std::optional<json> parse_stored_value(std::string_view text) {
  std::set<std::string> seen_keys;
  bool repeated_key = false;
  // Repeats must be caught during the parse, as the finished object holds each key once. Depth 1
  // is the outermost object: {"v":1,"v":1} is refused, but {"v":1,"x":{"v":2}} has no repeat.
  const json::parser_callback_t watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (std::ranges::find(kRecordKeys, key) != kRecordKeys.end() && !seen_keys.insert(key).second) {
        repeated_key = true;
      }
    }
    return true;
  };
  auto value = detail::parse_json_text(text, watch_keys);
  if (repeated_key) return std::nullopt;
  return value;
}

}  // namespace

// An empty token passes, so a minimum length is the caller's to check.
bool check_token_chars(std::string_view token) {
  return std::ranges::all_of(token, [](char c) {
    return is_ascii_alphanumeric(c) || std::string_view("+-./=_~").find(c) != std::string_view::npos;
  });
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token) {
  if (!is_valid_user_id(user_id) || !is_valid_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_unix_ms()};
}

std::string encode_shared_record(const SharedRecord& record) {
  // `ordered_json` writes the keys as listed here; plain `json` would sort them and put
  // `refresh_token` first.
  const nlohmann::ordered_json stored = {{"v", record.v},
                                         {"user_id", record.user_id},
                                         {"refresh_token", record.refresh_token},
                                         {"updated_at", record.updated_at}};
  return stored.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<SharedRecord> decode_shared_record(std::string_view text) {
  const auto value = parse_stored_value(text);
  if (!value) return std::nullopt;
  std::optional<SharedRecord> record;
  if (value->is_object()) record = record_from_object(*value);
  if (value->is_array()) record = record_from_array(*value);
  // `record` is still empty when the JSON is neither an object nor an array. Version 2 gets
  // through the field checks but is refused here.
  if (!record || record->v != 1 || !is_valid_user_id(record->user_id) ||
      !is_valid_refresh_token(record->refresh_token)) {
    return std::nullopt;
  }
  return record;
}

}  // namespace velmora
