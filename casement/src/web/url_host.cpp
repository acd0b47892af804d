/*
 * Reduces the host text of a URL to one canonical string, or to nullopt when it is no valid host.
 * parse_host picks the route: brackets lead to the IPv6 parser, a non-special scheme to the opaque
 * host, and the rest is percent-decoded and passed through ToASCII. The numeric test runs on that
 * ToASCII result, so digits and dots that appear only through decoding still count. Addresses go
 * through a binary form between parser and serializer, which is what makes different spellings
 * come out alike. The functions share no mutable state.
 */
#include "web/url_host.hpp"

#include <algorithm>
#include <charconv>

#include "web/url_code_points.hpp"
#include "web/url_idna.hpp"
#include "web/url_percent_encoding.hpp"

namespace casement::url_detail {
namespace {

// Lies outside the range of a byte, so a NUL in the input is not taken for the end.
constexpr int kEof = -1;

constexpr bool is_forbidden_host_code_point(int c) {
  // The explicit length is needed because the list begins with NUL, where a plain C string would
  // end.
  constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  // A non-ASCII byte arrives negative where char is signed and as 0x80 or more where it is not;
  // the two bounds turn away both.
  return c >= 0 && c < 0x80 && kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

constexpr bool is_forbidden_domain_code_point(int c) {
  return is_forbidden_host_code_point(c) || (c >= 0 && c <= 0x1F) || c == '%' || c == 0x7F;
}

bool contains_forbidden_host_code_point(std::string_view input) {
  return std::ranges::any_of(input, [](char c) { return is_forbidden_host_code_point(c); });
}

bool contains_forbidden_domain_code_point(std::string_view input) {
  return std::ranges::any_of(input, [](char c) { return is_forbidden_domain_code_point(c); });
}

// Anything above this is too big for every part of an IPv4 address, so counting stops there.
constexpr std::uint64_t kIpv4NumberTooBig = std::uint64_t{1} << 32;

// The IPv4 number parser.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1.
  if (input.empty()) return std::nullopt;
  // 2-4. "0x" introduces hexadecimal, a leading zero octal.
  unsigned radix = 10;
  // A lone "0" is too short for either prefix and stays decimal. "0x" has nothing left after its
  // prefix and reads as 0.
  if (input.size() >= 2 && (input.starts_with("0x") || input.starts_with("0X"))) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input.starts_with('0')) {
    input.remove_prefix(1);
    radix = 8;
  }
  // 5.
  if (input.empty()) return 0;
  // 6, 7.
  std::uint64_t output = 0;
  for (char c : input) {
    const bool is_digit = radix == 16 ? is_ascii_hex_digit(c) : is_ascii_digit(c) && c - '0' < int(radix);
    if (!is_digit) return std::nullopt;
    // Clamping at each step keeps the sum within 64 bits however long the input is. The loop still
    // runs on, so a bad digit further along gives nullopt.
    output = std::min<std::uint64_t>(output * radix + hex_digit_value(c), kIpv4NumberTooBig);
  }
  return output;
}

// The longest run of two or more zero pieces (the first of equal ones), which "::" stands for.
std::optional<std::size_t> ipv6_compressed_piece(const Ipv6Address& address) {
  std::optional<std::size_t> longest_start;
  std::size_t longest_length = 1;
  for (std::size_t start = 0; start < address.size();) {
    if (address[start] != 0) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < address.size() && address[end] == 0) ++end;
    // The strict comparison keeps the first of equal runs, and the starting length of 1 rules out
    // a lone zero.
    if (end - start > longest_length) {
      longest_start = start;
      longest_length = end - start;
    }
    start = end;
  }
  return longest_start;
}

void append_number(std::string& output, unsigned number, int base = 10) {
  // Eight characters are enough for the callers here, which pass at most 255 in decimal or a
  // 16-bit piece in hex.
  char digits[8];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number, base);
  output.append(digits, end);
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  // 1. Brackets hold an IPv6 address.
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    const std::optional<Ipv6Address> address = parse_ipv6_address(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6_address(*address) + "]";
  }
  // 2.
  if (is_opaque) return parse_opaque_host(input);
  // 4. Most hosts hold no "%" and are valid UTF-8 already; they are read in place.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    if (!is_valid_utf8(decoded)) decoded = repair_utf8(decoded);
    // The view is taken after the repair, since assigning to the string could leave an earlier
    // view dangling.
    domain = decoded;
  }
  // 5, 6.
  std::optional<std::string> ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return std::nullopt;
  // 7.
  if (ends_in_a_number(*ascii_domain)) {
    // There is no way back to a domain from here: "foo.0x" ends in a number, fails on "foo" and is
    // rejected.
    const std::optional<std::uint32_t> address = parse_ipv4_address(*ascii_domain);
    if (!address) return std::nullopt;
    return serialize_ipv4_address(*address);
  }
  // 8.
  return ascii_domain;
}

// Case and existing percent escapes stay as written, and an empty input gives an empty host, not a
// failure.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  // 1.
  if (contains_forbidden_host_code_point(input)) return std::nullopt;
  // 3.
  std::string output;
  utf8_percent_encode(input, PercentEncodeSet::kC0Control, output);
  return output;
}

// Forbidden code points are looked for in the result because decoding can bring them in: "a%2Fb"
// arrives here as "a/b" and fails.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // 1-3. beStrict is always false here.
  std::optional<std::string> result = uts46_to_ascii(domain);
  if (!result || result->empty()) return std::nullopt;
  // 4.
  if (contains_forbidden_domain_code_point(*result)) return std::nullopt;
  return result;
}

bool ends_in_a_number(std::string_view input) {
  // 1, 2. An empty input is no number, and a trailing dot does not count.
  if (input.empty()) return false;
  if (input.ends_with('.')) input.remove_suffix(1);
  // 3.
  const std::size_t last_dot = input.rfind('.');
  const std::string_view last = last_dot == std::string_view::npos ? input : input.substr(last_dot + 1);
  // 4.
  if (!last.empty() && std::ranges::all_of(last, [](char c) { return is_ascii_digit(c); })) return true;
  // 5, 6.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4_address(std::string_view input) {
  // 1, 2. Split on dots; a trailing dot is dropped.
  if (input.ends_with('.')) input.remove_suffix(1);
  // 3-5.
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = input.find('.', start);
    if (count == numbers.size()) return std::nullopt;
    // Without a further dot the length is a huge number, which substr cuts to the end of the
    // input.
    const std::optional<std::uint64_t> number = parse_ipv4_number(input.substr(start, dot - start));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // 8. The last number fills the bytes that the others leave.
  const std::uint64_t last = numbers[count - 1];
  // With "127.1" count is 2, so the last number may fill three bytes and must be below 2^24; the
  // result is 127.0.0.1. A lone number has the limit 2^32, which the clamped value fails too.
  if (last >= std::uint64_t{1} << (8 * (5 - count))) return std::nullopt;
  // 7, 9-11.
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
    ipv4 += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<Ipv6Address> parse_ipv6_address(std::string_view input) {
  // 1-4.
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto c_at = [input](std::size_t at) {
    return at < input.size() ? static_cast<unsigned char>(input[at]) : kEof;
  };
  // 5. A leading "::".
  if (c_at(pointer) == ':') {
    if (c_at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  // 6.
  while (c_at(pointer) != kEof) {
    // 6.1.
    if (piece_index == 8) return std::nullopt;
    // 6.2.
    if (c_at(pointer) == ':') {
      // The colon after the previous piece is already consumed, so one here completes a "::",
      // which may appear once.
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    // 6.3, 6.4. Up to four hex digits.
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex_digit(c_at(pointer))) {
      value = value * 0x10 + hex_digit_value(c_at(pointer));
      ++pointer;
      ++length;
    }
    // 6.5. The digits began an IPv4 address in the last two pieces.
    if (c_at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hex and have to be read again as decimal.
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (c_at(pointer) != kEof) {
        if (numbers_seen > 0) {
          if (c_at(pointer) != '.' || numbers_seen >= 4) return std::nullopt;
          ++pointer;
        }
        if (!is_ascii_digit(c_at(pointer))) return std::nullopt;
        std::optional<unsigned> ipv4_piece;
        while (is_ascii_digit(c_at(pointer))) {
          const unsigned number = c_at(pointer) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;  // no leading zeros
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two decimal numbers share a piece: 192.168 becomes 0xC0 * 0x100 + 0xA8 = 0xC0A8.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The IPv4 part has stored its pieces and reached the end, so storing value below must be
      // skipped.
      break;
    }
    // 6.6, 6.7.
    if (c_at(pointer) == ':') {
      ++pointer;
      // A single trailing colon fails, as in "1:", while "1::" goes on to the compression branch.
      if (c_at(pointer) == kEof) return std::nullopt;
    } else if (c_at(pointer) != kEof) {
      return std::nullopt;
    }
    // 6.8.
    address[piece_index++] = static_cast<std::uint16_t>(value);
  }
  // 7. Move the pieces after "::" to the end.
  if (compress) {
    // For "1::2:3" compress is 2 and piece_index 4, so two swaps move 3 to index 7 and 2 to index
    // 6, leaving zeros between.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4_address(std::uint32_t address) {
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    append_number(output, (address >> shift) & 0xFF);
    if (shift != 0) output += '.';
  }
  return output;
}

std::string serialize_ipv6_address(const Ipv6Address& address) {
  // 1-3.
  std::string output;
  const std::optional<std::size_t> compress = ipv6_compressed_piece(address);
  bool ignore0 = false;
  // 4.
  for (std::size_t piece_index = 0; piece_index < address.size(); ++piece_index) {
    if (ignore0 && address[piece_index] == 0) continue;
    ignore0 = false;
    if (compress == piece_index) {
      // The piece before has already written its own colon, so one more makes "::"; at index 0
      // both are needed.
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    append_number(output, address[piece_index], 16);
    if (piece_index != 7) output += ':';
  }
  return output;
}

}  // namespace casement::url_detail
