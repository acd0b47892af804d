// The code point classes of URL parsing. The parser walks UTF-8 bytes: every
// code point it treats specially is ASCII, and a non-ASCII code point is always percent-encoded
// byte by byte, which is what encoding it as a whole gives.
#pragma once

#include <string>
#include <string_view>

#include "casement/utf8.hpp"

namespace casement::url_detail {

// Predicates take an int so that they accept both a byte and the parser's end-of-input value.
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper_alpha(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_alpha(int c) { return is_ascii_upper_alpha(c) || (c >= 'a' && c <= 'z'); }
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_tab_or_newline(int c) { return c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_c0_control_or_space(int c) { return c >= 0 && c <= ' '; }
constexpr char to_ascii_lower(int c) {
  return static_cast<char>(is_ascii_upper_alpha(c) ? c + ('a' - 'A') : c);
}

// The value of a hex digit; the caller has checked it is one.
constexpr int hex_digit_value(int c) { return is_ascii_digit(c) ? c - '0' : to_ascii_lower(c) - 'a' + 10; }

bool is_ascii(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);
void ascii_lowercase(std::string& text);

// A page's lone surrogates reach the parser as ill-formed UTF-8, and become U+FFFD there.
using casement::is_valid_utf8;
using casement::repair_utf8;

}  // namespace casement::url_detail
