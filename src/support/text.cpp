/*
 * Decodes, trims, lower-cases and cuts text held as bytes. Decoding goes through casement's
 * sequence finder and so accepts ill-formed input, while trimming and full lower-casing hand the
 * bytes to GLib and rely on valid UTF-8. The functions that answer a string_view point into the
 * caller's text, which must outlive the answer.
 */
#include "support/text.hpp"

#include <glib.h>

#include <algorithm>

namespace kivor {

char32_t next_code_point(std::string_view text, std::size_t& at) {
  const casement::Utf8Sequence sequence = casement::next_utf8_sequence(text.substr(at));
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  char32_t c = 0xFFFD;
  if (sequence.well_formed) {
    constexpr unsigned char LEAD_BITS[] = {0x7F, 0x1F, 0x0F, 0x07};
    // The mask strips the length marker from the lead byte. For E2 82 AC the length is 3, so E2 &
    // 0x0F gives 2, and two rounds of six bits make 0x20AC.
    c = byte(0) & LEAD_BITS[sequence.length - 1];
    for (std::size_t i = 1; i < sequence.length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  }
  at += sequence.length;
  return c;
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_space(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && is_unicode_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    // Steps back a whole character, since a white space such as U+3000 takes three bytes.
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !is_unicode_white_space(g_utf8_get_char(last))) break;
    end = last;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

std::string unicode_lower(std::string_view text) {
  gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string result(lowered);
  g_free(lowered);
  return result;
}

std::string ascii_lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); });
  return result;
}

std::string_view before_first_of(std::string_view text, std::string_view stops) {
  // Without a stop, find_first_of answers npos, which min cuts down to the full length.
  return text.substr(0, std::min(text.find_first_of(stops), text.size()));
}

std::string path_text(const std::filesystem::path& path) { return repair_utf8(path.native()); }

}  // namespace kivor
