#include "velmora/url/handoff_url.hpp"

#include "kivor/settings.hpp"
#include "text.hpp"

namespace velmora {

namespace {

bool is_unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const unsigned char byte : text) {
    if (is_unreserved(byte)) {
      encoded.push_back(static_cast<char>(byte));
    } else {
      encoded += {'%', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
    }
  }
  return encoded;
}

std::string return_path_of(std::string_view address) {
  // 1. Trim white space at both ends.
  std::string_view rest = detail::trim_white_space(address);
  // 2. Drop the scheme and "://", when there are some.
  if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
  }
  // 3. The path starts at the first "/", "?" or "#"; a query or fragment gets "/" in front.
  const auto start = rest.find_first_of("/?#");
  std::string path = "/";
  if (start != std::string_view::npos) {
    if (rest[start] == '/') path.clear();
    path += rest.substr(start);
  }
  // 4. "//" would name another host: keep a single leading "/".
  while (path.size() > 1 && path.starts_with("//")) path.erase(0, 1);
  return path;
}

std::string build_handoff_url(std::string_view ticket, std::string_view return_path) {
  return std::string(kivor::PLATFORM_ORIGIN) + "/api/sso/session?ticket=" + percent_encode(ticket) +
         "&next=" + percent_encode(return_path);
}

}  // namespace velmora
