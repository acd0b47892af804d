/*
 * Splits bytes into UTF-8 sequences from the front. Both the check and the repair advance by the
 * length that the splitter reports, which is at least 1 even for malformed input, so their loops
 * come to an end.
 */
#include "casement/utf8.hpp"

namespace casement {

// `bytes` must not be empty. For malformed input the length covers the lead and the continuation
// bytes that fitted before the break: E2 82 41 gives {2, false}, and the 41 is left for the next
// call.
Utf8Sequence next_utf8_sequence(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {1, true};
  std::size_t needed = 0;
  unsigned char lower = 0x80;  // the range of the first continuation byte
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;  // no overlong forms
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;  // no overlong forms
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t seen = 1; seen <= needed; ++seen) {
    if (seen >= bytes.size()) return {seen, false};
    const auto byte = static_cast<unsigned char>(bytes[seen]);
    if (byte < lower || byte > upper) return {seen, false};
    // The narrowed range applies to the first continuation byte; the later ones take 80 to BF.
    lower = 0x80;
    upper = 0xBF;
  }
  return {needed + 1, true};
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    if (static_cast<unsigned char>(bytes[0]) < 0x80) {  // most input is ASCII
      bytes.remove_prefix(1);
      continue;
    }
    const Utf8Sequence sequence = next_utf8_sequence(bytes);
    if (!sequence.well_formed) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

std::string repair_utf8(std::string_view bytes) {
  constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
  std::string output;
  output.reserve(bytes.size() + REPLACEMENT_CHARACTER.size());
  while (!bytes.empty()) {
    const Utf8Sequence sequence = next_utf8_sequence(bytes);
    // One U+FFFD stands for a whole malformed sequence, so E2 82 41 becomes U+FFFD and "A".
    output += sequence.well_formed ? bytes.substr(0, sequence.length) : REPLACEMENT_CHARACTER;
    bytes.remove_prefix(sequence.length);
  }
  return output;
}

}  // namespace casement
