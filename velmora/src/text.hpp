// Small text helpers that several parts of the sign-in share.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::detail {

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Drops Unicode white space (ASCII blanks and line breaks among it) from both ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// The operating system's description of `error_number`, then " (os error N)".
[[nodiscard]] std::string os_error_text(int error_number);

// One JSON value, optionally surrounded by blanks, tabs, line feeds and carriage
// returns, and nothing else; none when the text is anything else.
[[nodiscard]] std::optional<nlohmann::json> parse_json_text(
    std::string_view text, const nlohmann::json::parser_callback_t& callback = nullptr);

// The value under `key` when `value` is an object that has one; else none.
[[nodiscard]] const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key);

}  // namespace velmora::detail
