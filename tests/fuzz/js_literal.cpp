// The quoted script literal: for any bytes it is one line of printable text in double quotes
// that reads back (with a script's escapes) as the text, broken sequences as U+FFFD.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "main/js_literal.hpp"
#include "support/text.hpp"

namespace {

void append_utf8(std::string& out, char32_t c) {
  char bytes[6];
  out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(c), bytes)));
}

// The text a double-quoted literal with the escapes the quoter writes stands for.
std::optional<std::string> read_literal(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  literal = literal.substr(1, literal.size() - 2);
  std::string text;
  for (std::size_t at = 0; at < literal.size(); ++at) {
    const char c = literal[at];
    if (c == '"') return std::nullopt;  // an unescaped quote would end the literal early
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++at == literal.size()) return std::nullopt;
    switch (literal[at]) {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case 'n': text += '\n'; break;
      case '0':
        if (at + 1 < literal.size() && g_ascii_isdigit(literal[at + 1])) return std::nullopt;  // octal
        text += '\0';
        break;
      case 'u': {
        const auto close = literal.find('}', at);
        if (at + 1 >= literal.size() || literal[at + 1] != '{' || close == std::string_view::npos) return std::nullopt;
        const std::string digits(literal.substr(at + 2, close - at - 2));
        append_utf8(text, static_cast<char32_t>(std::stoul(digits, nullptr, 16)));
        at = close;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return text;
}

// The text with each broken sequence as U+FFFD, as the quoter reads it.
std::string lossy(std::string_view bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) append_utf8(text, kivor::next_code_point(bytes, at));
  return text;
}

bool one_printable_line(std::string_view literal) {
  for (std::size_t at = 0; at < literal.size();) {
    const char32_t c = kivor::next_code_point(literal, at);
    if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string literal = kivor::quote_script_literal(bytes);
  kivor::fuzz::check(kivor::is_valid_utf8(literal), "the literal is UTF-8");
  kivor::fuzz::check(one_printable_line(literal), "the literal is one line of printable text");
  kivor::fuzz::check(read_literal(literal) == lossy(bytes), "the literal reads back as the text");
  return 0;
}
