// UTS #46 ToASCII, on ICU.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace casement::url_detail {

// Unicode ToASCII of UTF-8 `domain` with the URL standard's settings: CheckHyphens, UseSTD3ASCIIRules,
// Transitional_Processing and VerifyDnsLength off, CheckBidi and CheckJoiners on. Nullopt on error.
[[nodiscard]] std::optional<std::string> uts46_to_ascii(std::string_view domain);

}  // namespace casement::url_detail
