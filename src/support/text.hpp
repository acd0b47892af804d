// Small text helpers shared by the shell's commands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "casement/utf8.hpp"

namespace kivor {

// The shell's one UTF-8 decoder is the framework's: wherever bytes become
// text, each maximal ill-formed subsequence becomes one U+FFFD.
using casement::is_valid_utf8;
using casement::repair_utf8;

// Decodes one code point at `at`, moving `at` past it; an ill-formed sequence
// gives U+FFFD and moves past the whole of it, as repair_utf8 reads it.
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
// A path as UTF-8 text, through repair_utf8.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace kivor
