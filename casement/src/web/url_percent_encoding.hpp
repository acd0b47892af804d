// Percent-encoding and -decoding, with the standard's percent-encode sets.
#pragma once

#include <string>
#include <string_view>

namespace casement::url_detail {

// Every set holds the C0 controls and every code point above U+007E; each one named after
// another adds a few code points to it.
enum class PercentEncodeSet : unsigned char {
  kC0Control,
  kFragment,      // C0 control + space " < > `
  kQuery,         // C0 control + space " # < >
  kSpecialQuery,  // query + '
  kPath,          // query + ? ` { }
  kUserinfo,      // path + / : ; = @ [ \ ] ^ |
};

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// UTF-8 percent-encode, one byte of a code point's UTF-8 form: `byte`, or "%XX" when it is in
// `set`, appended to `output`. Bytes of non-ASCII code points are always in the set.
void percent_encode_byte(unsigned char byte, PercentEncodeSet set, std::string& output);

// UTF-8 percent-encode every code point of UTF-8 `input`, appended to `output`.
void utf8_percent_encode(std::string_view input, PercentEncodeSet set, std::string& output);

// Percent-decode: each "%" followed by two hex digits becomes the byte they spell.
std::string percent_decode(std::string_view input);

}  // namespace casement::url_detail
