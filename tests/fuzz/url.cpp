// The URL parser: parsing never fails badly, and what it serializes parses back to the same
// href. An input of two lines is a base and an input against it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "casement/url.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto line_end = text.find('\n');
  std::optional<casement::Url> url;
  if (line_end == std::string_view::npos) {
    url = casement::Url::parse(text);
  } else if (auto base = casement::Url::parse(text.substr(0, line_end))) {
    url = casement::Url::parse(text.substr(line_end + 1), &*base);
  }
  if (!url) return 0;
  const std::string href = url->href();
  const auto again = casement::Url::parse(href);
  kivor::fuzz::check(again.has_value(), "a serialized URL parses again");
  kivor::fuzz::check(again->href() == href, "a serialized URL parses to the same href");
  kivor::fuzz::check(again->origin() == url->origin(), "a serialized URL keeps its origin");
  return 0;
}
