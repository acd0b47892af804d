// The sign-in that the platform's desktop programs of one user share, as it is
// stored in the keyring.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Made only by `new_shared_record` or `decode_shared_record`, so its texts always
// keep the rules below.
struct SharedRecord {
  std::uint8_t v = 1;           // format version
  std::string user_id;          // 1 to 64 bytes of A-Z a-z 0-9 _ -
  std::string refresh_token;    // 16 to 4,096 bytes of A-Z a-z 0-9 + - . / = _ ~
  std::int64_t updated_at = 0;  // milliseconds since the UNIX epoch

  friend bool operator==(const SharedRecord&, const SharedRecord&) = default;
};

// A record made now; none when either text breaks its rule.
[[nodiscard]] std::optional<SharedRecord> new_shared_record(std::string_view user_id,
                                                            std::string_view refresh_token);

// Whether every byte of `token` is in the refresh-token character set.
[[nodiscard]] bool check_token_chars(std::string_view token);

// The stored text: compact JSON, keys in the order v, user_id, refresh_token, updated_at.
[[nodiscard]] std::string encode_shared_record(const SharedRecord& record);

// The record a stored text holds, written as an object or as an array; none when the
// text is not a valid record. Other programs write the item too, so this is lenient
// about form and strict about content.
[[nodiscard]] std::optional<SharedRecord> decode_shared_record(std::string_view text);

}  // namespace velmora
