#include "main/js_literal.hpp"

#include <glib.h>

#include <cstdio>

#include "support/text.hpp"

namespace kivor {

namespace {

// Grapheme extenders that are not nonspacing or enclosing marks.
bool is_other_grapheme_extend(gunichar c) {
  switch (c) {
    case 0x09BE: case 0x09D7: case 0x0B3E: case 0x0B57: case 0x0BBE: case 0x0BD7: case 0x0CC2:
    case 0x0CD5: case 0x0CD6: case 0x0D3E: case 0x0D57: case 0x0DCF: case 0x0DDF: case 0x1B35:
    case 0x200C: case 0x302E: case 0x302F: case 0xFF9E: case 0xFF9F: case 0x1133E: case 0x11357:
    case 0x114B0: case 0x114BD: case 0x115AF: case 0x11930: case 0x1D165: case 0x1D16E: case 0x1D16F:
    case 0x1D170: case 0x1D171: case 0x1D172:
      return true;
    default:
      return (c >= 0xE0020 && c <= 0xE007F);
  }
}

bool needs_code_point_escape(gunichar c) {
  if (c == ' ') return false;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
      return true;
    default:
      return is_other_grapheme_extend(c);
  }
}

void append_code_point_escape(std::string& out, gunichar c) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
  out += escape;
}

}  // namespace

std::string quote_script_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const gunichar c = next_code_point(text, at);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0:
        // "\0" before a digit would read as an octal escape.
        if (at < text.size() && g_ascii_isdigit(text[at])) {
          append_code_point_escape(out, c);
        } else {
          out += "\\0";
        }
        break;
      default:
        if (needs_code_point_escape(c)) {
          append_code_point_escape(out, c);
        } else if (c == 0xFFFD) {
          out += "\uFFFD";  // also what a broken sequence becomes
        } else {
          out.append(text.substr(start, at - start));
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace kivor
