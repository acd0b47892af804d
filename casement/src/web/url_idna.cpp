// UTS #46 on ICU, the library the web engine itself takes its host names from.
#include "web/url_idna.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "web/url_code_points.hpp"

namespace casement::url_detail {
namespace {

constexpr std::uint32_t kOptions =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;

// ICU checks DNS lengths and hyphens whatever the options say; with VerifyDnsLength and
// CheckHyphens off these findings are no errors.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

constexpr std::string_view kAcePrefix = "xn--";

using IdnaClosePtr = std::unique_ptr<UIDNA, decltype(&uidna_close)>;

// One instance serves every thread; nullptr when ICU cannot open it (its data missing, say).
const UIDNA* uts46() {
  static const IdnaClosePtr instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(kOptions, &status);
    if (U_FAILURE(status)) opened = nullptr;
    return IdnaClosePtr(opened, &uidna_close);
  }();
  return instance.get();
}

using NameConversion = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*, UErrorCode*);

// `name` through one of ICU's UTF-8 name conversions; nullopt on an error that counts.
std::optional<std::string> convert_name(NameConversion conversion, std::string_view name) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  std::string output(name.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = conversion(idna, name.data(), static_cast<int32_t>(name.size()), output.data(),
                                      static_cast<int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      output.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    output.resize(static_cast<std::size_t>(length));
    return output;
  }
  return std::nullopt;
}

template <typename Predicate>
bool any_label(std::string_view domain, Predicate predicate) {
  for (std::size_t label_start = 0; label_start <= domain.size();) {
    const std::size_t dot = std::min(domain.find('.', label_start), domain.size());
    if (predicate(domain.substr(label_start, dot - label_start))) return true;
    label_start = dot + 1;
  }
  return false;
}

bool starts_with_ace_prefix(std::string_view label) { return label.starts_with(kAcePrefix); }

// With CheckHyphens off no label may begin with "xn--" in its Unicode form, which ICU lets pass.
// Only an A-label that begins with "xn--xn--" can decode to one.
bool has_unicode_label_with_ace_prefix(const std::string& ascii_domain) {
  const auto doubly_prefixed = [](std::string_view label) {
    return starts_with_ace_prefix(label) && starts_with_ace_prefix(label.substr(kAcePrefix.size()));
  };
  if (!any_label(ascii_domain, doubly_prefixed)) return false;
  const std::optional<std::string> unicode = convert_name(&uidna_nameToUnicodeUTF8, ascii_domain);
  return !unicode || any_label(*unicode, starts_with_ace_prefix);
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  // An ASCII domain without an A-label only needs lower-casing.
  if (is_ascii(domain)) {
    std::string lowered(domain);
    ascii_lowercase(lowered);
    if (!any_label(lowered, starts_with_ace_prefix)) return lowered;
  }
  std::optional<std::string> ascii = convert_name(&uidna_nameToASCII_UTF8, domain);
  if (ascii && has_unicode_label_with_ace_prefix(*ascii)) return std::nullopt;
  return ascii;
}

}  // namespace casement::url_detail
