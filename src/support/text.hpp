// Small text helpers shared by the shell's commands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kivor {

bool is_valid_utf8(std::string_view text);
// Decodes one code point at `at`, moving `at` past it; an invalid sequence
// gives U+FFFD and moves one byte.
char32_t next_code_point(std::string_view text, std::size_t& at);
// The Unicode White_Space characters.
bool is_unicode_white_space(char32_t c);
// `text` must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);
// Full Unicode lower-casing of valid UTF-8.
std::string unicode_lower(std::string_view text);
std::string ascii_lower(std::string_view text);
// The part of `text` before the first of `stops`, or all of it.
std::string_view before_first_of(std::string_view text, std::string_view stops);
// A path as UTF-8 text, invalid bytes replaced by U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace kivor
