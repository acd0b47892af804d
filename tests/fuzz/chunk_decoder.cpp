// The chunk decoder: its wide and group paths decode exactly as one character at a time does,
// by the decoder's rules (blanks skipped, the first "=" ends, anything else is bad base64).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "downloads/downloads.hpp"
#include "fuzz_check.hpp"

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The plain reference that the real decoder is compared with. It gathers six bits per character
// and writes three bytes for each four characters; nullopt means a character outside the alphabet
// came before any "=".
std::optional<std::string> decode_one_at_a_time(std::string_view text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    // Whatever follows the first "=" is left unread, so even a bad character there is no refusal.
    if (c == '=') break;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      bytes += static_cast<char>(bits >> 16);
      bytes += static_cast<char>(bits >> 8);
      bytes += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  // Two sextets hold 12 bits, of which the low 4 are dropped: "TQ" gives 19 and 16, bits is 1232,
  // and 1232 >> 4 is 77, "M". A single leftover sextet adds no byte.
  if (count == 2) bytes += static_cast<char>(bits >> 4);
  if (count == 3) {
    bytes += static_cast<char>(bits >> 10);
    bytes += static_cast<char>(bits >> 2);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = kivor::decode_chunk_base64(text);
  const auto expected = decode_one_at_a_time(text);
  // This check aborts on a mismatch, so below it both results hold a value or neither does.
  kivor::fuzz::check(decoded.has_value() == expected.has_value(), "the same texts are bad base64");
  if (!decoded) {
    kivor::fuzz::check(decoded.error() == "bad base64", "a bad text is told as bad base64");
    return 0;
  }
  kivor::fuzz::check(*decoded == *expected, "the paths decode the same bytes");
  return 0;
}
