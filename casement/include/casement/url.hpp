// A URL parser and serializer that follows the WHATWG URL standard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace casement {

class Url {
 public:
  // The basic URL parser: `input` against an optional base. Failure is nullopt.
  [[nodiscard]] static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  [[nodiscard]] static std::optional<Url> parse(std::string_view input, std::string_view base);

  // The URL's own parts, as the standard keeps them.
  const std::string& scheme() const { return scheme_; }  // "https", lower case, no colon
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_host() const { return host_.has_value(); }
  // The host as serialized ("example.com", "[::1]", "192.168.0.1", "" for an empty host);
  // empty when there is no host at all (see has_host).
  const std::string& host() const;
  std::optional<std::uint16_t> port() const { return port_; }
  bool has_opaque_path() const { return opaque_path_; }
  const std::optional<std::string>& query() const { return query_; }        // without "?"
  const std::optional<std::string>& fragment() const { return fragment_; }  // without "#"
  bool is_special() const;

  // The serializations of the URL API.
  std::string href() const;
  std::string origin() const;          // "null" for an opaque origin
  std::string protocol() const;        // scheme + ":"
  std::string host_with_port() const;  // the API's "host"
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  // The path kept serialized: "/" before each segment ("" for no segments), or the opaque path
  // itself. One string instead of a list of segments spares an allocation per segment; segments
  // never hold a "/", so the list can always be read back.
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace casement
