/*
 * Encodes bytes by a table built at compile time and decodes them in a single pass. The table
 * holds one bit per set for each ASCII byte, so membership costs one lookup and one mask. The
 * string encoder sends its input byte by byte through the byte encoder; both append to the
 * caller's string, while the decoder returns a new one.
 */
#include "web/url_percent_encoding.hpp"

#include <array>

#include "web/url_code_points.hpp"

namespace casement::url_detail {
namespace {

using SetMask = unsigned char;

constexpr SetMask mask_of(PercentEncodeSet set) {
  return static_cast<SetMask>(1u << static_cast<unsigned>(set));
}

// For each ASCII byte, the sets that hold it, one bit per set.
constexpr std::array<SetMask, 128> kAsciiSets = [] {
  std::array<SetMask, 128> table{};
  const auto add = [&table](std::string_view bytes, SetMask sets) {
    for (char c : bytes) table[static_cast<unsigned char>(c)] |= sets;
  };
  // Each of these masks also names the sets built on the set it is named after.
  const SetMask userinfo = mask_of(PercentEncodeSet::kUserinfo);
  // A byte added under path also counts for userinfo, and one added under query counts for
  // special-query, path and userinfo as well. Fragment stands apart from that chain, so a byte
  // that belongs to it has to name it explicitly, as the backquote below does.
  const SetMask path = mask_of(PercentEncodeSet::kPath) | userinfo;
  const SetMask query = mask_of(PercentEncodeSet::kQuery) | mask_of(PercentEncodeSet::kSpecialQuery) | path;
  const SetMask fragment = mask_of(PercentEncodeSet::kFragment);
  const SetMask all = mask_of(PercentEncodeSet::kC0Control) | fragment | query;

  for (unsigned c = 0; c < 0x20; ++c) table[c] = all;
  table[0x7F] = all;
  add(" \"<>", fragment | query);
  add("`", fragment | path);
  add("#", query);
  add("'", mask_of(PercentEncodeSet::kSpecialQuery));
  add("?{}", path);
  add("/:;=@[\\]^|", userinfo);
  return table;
}();

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

}  // namespace

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
  // The table ends at 0x7F, so the range test must come before the lookup.
  return byte >= 0x80 || (kAsciiSets[byte] & mask_of(set)) != 0;
}

void percent_encode_byte(unsigned char byte, PercentEncodeSet set, std::string& output) {
  if (!in_percent_encode_set(byte, set)) {
    output += static_cast<char>(byte);
    return;
  }
  // The high half of the byte comes first: "#" is 0x23 and gives "%23".
  const char encoded[] = {'%', kUpperHexDigits[byte >> 4], kUpperHexDigits[byte & 0xF]};
  output.append(encoded, sizeof encoded);
}

void utf8_percent_encode(std::string_view input, PercentEncodeSet set, std::string& output) {
  for (char c : input) percent_encode_byte(static_cast<unsigned char>(c), set, output);
}

std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A cut-off or malformed escape such as "%4" or "%zz" is copied as it stands. The output is
    // not scanned again, so "%2541" gives "%41".
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      output += static_cast<char>(hex_digit_value(input[i + 1]) * 16 + hex_digit_value(input[i + 2]));
      i += 2;
    } else {
      output += input[i];
    }
  }
  return output;
}

}  // namespace casement::url_detail
