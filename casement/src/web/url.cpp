#include "casement/url.hpp"

#include <string>

#include "web/url_parser.hpp"

namespace casement {
namespace {

void append_port(std::string& output, std::uint16_t port) {
  output += ':';
  output += std::to_string(port);
}

}  // namespace

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser::basic_url_parse(input, base);
}

std::optional<Url> Url::parse(std::string_view input, std::string_view base) {
  const std::optional<Url> parsed_base = parse(base);
  if (!parsed_base) return std::nullopt;
  return parse(input, &*parsed_base);
}

const std::string& Url::host() const {
  static const std::string kNoHost;
  return host_ ? *host_ : kNoHost;
}

bool Url::is_special() const { return url_detail::is_special_scheme(scheme_); }

std::string Url::href() const {
  // 1.
  std::string output;
  output.reserve(scheme_.size() + username_.size() + password_.size() + host().size() + path_.size() +
                 (query_ ? query_->size() : 0) + (fragment_ ? fragment_->size() : 0) + 16);
  output += scheme_;
  output += ':';
  // 2. The authority.
  if (host_) {
    output += "//";
    if (!username_.empty() || !password_.empty()) {
      output += username_;
      if (!password_.empty()) {
        output += ':';
        output += password_;
      }
      output += '@';
    }
    output += *host_;
    if (port_) append_port(output, *port_);
  } else if (!opaque_path_ && path_.starts_with("//")) {
    // 3. Without a host, a path that begins with an empty segment would read as an authority.
    output += "/.";
  }
  // 4-6.
  output += path_;
  if (query_) {
    output += '?';
    output += *query_;
  }
  if (fragment_) {
    output += '#';
    output += *fragment_;
  }
  return output;
}

std::string Url::origin() const {
  // A blob URL has the origin of the URL it wraps, when that is an HTTP(S) one.
  if (scheme_ == "blob") {
    const std::optional<Url> path_url = parse(path_);
    if (path_url && (path_url->scheme_ == "http" || path_url->scheme_ == "https")) return path_url->origin();
    return "null";
  }
  // Special schemes other than "file" have a tuple origin; every other URL an opaque one.
  if (!is_special() || scheme_ == "file") return "null";
  std::string output = scheme_ + "://" + host();
  if (port_) append_port(output, *port_);
  return output;
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host_with_port() const {
  std::string output = host();
  if (port_) append_port(output, *port_);
  return output;
}

std::string Url::pathname() const { return path_; }

std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }

}  // namespace casement
