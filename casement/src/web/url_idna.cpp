// libidn2 implements UTS #46 with a few checks that cannot be switched off: CheckHyphens, DNS
// lengths, and IDNA2008's list of disallowed code points for Unicode labels. So it is only given
// the labels that need it, one at a time, and two of those checks are worked around (see
// hide_hyphens and check_as_a_label). Left over: a label whose ASCII form is longer than 63 bytes
// fails, and CheckBidi looks at each label that holds right-to-left text on its own, not at the
// other labels of its domain.
#include "web/url_idna.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <memory>

#include "web/url_code_points.hpp"

namespace casement::url_detail {
namespace {

constexpr std::string_view kAcePrefix = "xn--";
constexpr int kIdn2Flags = IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP;

// libidn2's ToASCII of `input`, or its error code.
std::expected<std::string, int> idn2_to_ascii(const std::string& input) {
  char* output = nullptr;
  const int code = idn2_to_ascii_8z(input.c_str(), &output, kIdn2Flags);
  const std::unique_ptr<char, decltype(&idn2_free)> owner(output, &idn2_free);
  if (code != IDN2_OK) return std::unexpected(code);
  return std::string(output);
}

// The Unicode form of an A-label, Punycode-decoded and nothing else.
std::optional<std::string> idn2_decode_a_label(const std::string& label) {
  char* output = nullptr;
  const int code = idn2_to_unicode_8z8z(label.c_str(), &output, 0);
  const std::unique_ptr<char, decltype(&idn2_free)> owner(output, &idn2_free);
  if (code != IDN2_OK) return std::nullopt;
  return std::string(output);
}

std::u32string utf8_to_code_points(std::string_view valid_utf8) {
  std::u32string code_points;
  for (std::size_t i = 0; i < valid_utf8.size();) {
    const auto lead = static_cast<unsigned char>(valid_utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < valid_utf8.size(); ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(valid_utf8[i + k]) & 0x3F);
    }
    code_points += code_point;
    i += length;
  }
  return code_points;
}

// RFC 3492's bias adaptation.
std::uint32_t punycode_adapt(std::uint32_t delta, std::uint32_t points, bool first_time) {
  constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// RFC 3492's Punycode encoding of UTF-8 `label` (without the ACE prefix); nullopt on overflow.
std::optional<std::string> punycode_encode(std::string_view label) {
  constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26;
  const auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
  const std::u32string input = utf8_to_code_points(label);

  std::string output;
  for (char32_t c : input) {
    if (c < 0x80) output += static_cast<char>(c);
  }
  const std::uint32_t basic_count = static_cast<std::uint32_t>(output.size());
  if (basic_count > 0) output += '-';

  std::uint64_t n = 0x80;
  std::uint64_t delta = 0;
  std::uint32_t bias = 72;
  for (std::uint32_t handled = basic_count; handled < input.size(); ++delta, ++n) {
    std::uint64_t next = UINT32_MAX;
    for (char32_t c : input) {
      if (c >= n) next = std::min<std::uint64_t>(next, c);
    }
    delta += (next - n) * (handled + 1);
    n = next;
    for (char32_t c : input) {
      if (c < n) ++delta;
      if (delta > UINT32_MAX) return std::nullopt;
      if (c != n) continue;
      std::uint64_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        output += digit(static_cast<std::uint32_t>(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      output += digit(static_cast<std::uint32_t>(q));
      bias = punycode_adapt(static_cast<std::uint32_t>(delta), handled + 1, handled == basic_count);
      delta = 0;
      ++handled;
    }
  }
  return output;
}

// libidn2 checks hyphens as CheckHyphens does: none first or last, none third and fourth. A "_"
// in place of each "-" hides them and changes nothing else that is checked: both are ASCII that
// neither composes nor joins, the Bidi Rule treats their classes (ES and ON) alike, and Punycode
// copies ASCII through, so turning "_" back into "-" in the answer gives the answer for the label
// itself. A label that holds a "_" already keeps its hyphens.
bool hide_hyphens(std::string& label) {
  if (label.find('-') == std::string::npos || label.find('_') != std::string::npos) return false;
  std::ranges::replace(label, '-', '_');
  return true;
}

// libidn2 holds a Unicode label to IDNA2008's list of disallowed code points, which has symbols
// and emoji that UTS #46 allows, but it checks an A-label by UTS #46 alone. So a label it turns
// down for that is encoded here and given to it again as an A-label. That leaves out the mapping
// (but for ASCII lower case), so a label that is not in mapped form already fails, and it leaves
// out CheckJoiners and CheckBidi.
std::expected<std::string, int> check_as_a_label(std::string label) {
  ascii_lowercase(label);
  const std::optional<std::string> encoded = punycode_encode(label);
  if (!encoded) return std::unexpected(IDN2_PUNYCODE_OVERFLOW);
  return idn2_to_ascii(std::string(kAcePrefix) + *encoded);
}

std::optional<std::string> unicode_label_to_ascii(std::string_view label) {
  // libidn2 would stop at a U+0000, which UTS #46 keeps for the forbidden-code-point check to refuse.
  if (label.find('\0') != std::string_view::npos) return std::nullopt;
  std::string input(label);
  const bool hyphens_hidden = hide_hyphens(input);
  std::expected<std::string, int> ascii = idn2_to_ascii(input);
  if (!ascii && ascii.error() == IDN2_DISALLOWED) ascii = check_as_a_label(std::move(input));
  if (!ascii) return std::nullopt;
  if (hyphens_hidden) std::ranges::replace(*ascii, '_', '-');
  return *std::move(ascii);
}

// An A-label stands when it decodes to a label that is not ASCII and that converts back to it:
// a Unicode label that is not valid as it is (not in mapped form, say) converts to something else.
std::optional<std::string> a_label_to_ascii(const std::string& label) {
  const std::optional<std::string> unicode = idn2_decode_a_label(label);
  if (!unicode || is_ascii(*unicode)) return std::nullopt;
  std::optional<std::string> ascii = unicode_label_to_ascii(*unicode);
  if (ascii != label) return std::nullopt;
  return ascii;
}

// Mapping lower-cases ASCII and leaves the rest of it alone; with CheckHyphens and
// UseSTD3ASCIIRules off, an ASCII label that is not an A-label needs nothing more.
std::optional<std::string> label_to_ascii(std::string_view label) {
  if (!is_ascii(label)) return unicode_label_to_ascii(label);
  std::string lowered(label);
  ascii_lowercase(lowered);
  if (lowered.starts_with(kAcePrefix)) return a_label_to_ascii(lowered);
  return lowered;
}

bool has_a_label(std::string_view lowered_domain) {
  return lowered_domain.starts_with(kAcePrefix) || lowered_domain.find(".xn--") != std::string_view::npos;
}

// The length of the label separator at the start of `text`, or 0: "." and the three other
// full stops that map to it.
std::size_t label_separator_length(std::string_view text) {
  constexpr std::array<std::string_view, 4> kFullStops = {".", "\u3002", "\uFF0E", "\uFF61"};
  for (std::string_view stop : kFullStops) {
    if (text.starts_with(stop)) return stop.size();
  }
  return 0;
}

struct LabelSeparator {
  std::size_t position;  // the domain's size when there is none
  std::size_t length;
};

LabelSeparator find_label_separator(std::string_view domain, std::size_t from) {
  for (std::size_t i = from; i < domain.size(); ++i) {
    if (const std::size_t length = label_separator_length(domain.substr(i))) return {i, length};
  }
  return {domain.size(), 0};
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  if (is_ascii(domain)) {
    std::string lowered(domain);
    ascii_lowercase(lowered);
    if (!has_a_label(lowered)) return lowered;
  }
  std::string result;
  for (std::size_t label_start = 0;;) {
    const LabelSeparator separator = find_label_separator(domain, label_start);
    const std::optional<std::string> label =
        label_to_ascii(domain.substr(label_start, separator.position - label_start));
    if (!label) return std::nullopt;
    result += *label;
    if (separator.length == 0) return result;
    result += '.';
    label_start = separator.position + separator.length;
  }
}

}  // namespace casement::url_detail
