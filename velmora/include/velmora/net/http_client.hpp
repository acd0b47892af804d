// The blocking HTTPS client of the sign-in API. Requests run on the calling thread
// with their own time-outs; certificates are always verified, and nothing of a
// request (its Authorization header least of all) is ever printed.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kivor/settings.hpp"

namespace velmora {

namespace detail {
struct CurlTransfer;
struct CurlPrototype;
}  // namespace detail

struct HttpClientSettings {
  std::string origin{kivor::PLATFORM_ORIGIN};  // every request goes to this origin
  std::optional<std::chrono::milliseconds> connect_timeout = std::chrono::seconds(4);
  // From the start of a request until the reply's status and headers are in.
  std::chrono::milliseconds head_timeout = std::chrono::seconds(8);
  // Separately, for reading a reply's body once it is asked for.
  std::chrono::milliseconds body_timeout = std::chrono::seconds(8);
  std::optional<std::string> user_agent = "KivorDesktop-Signin/0.1.0";
  // Trust only the certificates in this file instead of the system's store (tests).
  std::filesystem::path ca_file;
};

struct HttpHeader {
  std::string_view name;
  std::string_view value;
};

// A reply whose status and headers are in. Its body is read only when asked for;
// destroying the reply ends the transfer.
class HttpReply {
 public:
  HttpReply(HttpReply&&) noexcept;
  HttpReply& operator=(HttpReply&&) noexcept;
  ~HttpReply();

  [[nodiscard]] long status() const;

  // The whole body, read within the client's body time-out; an error text when the
  // reading fails or runs out of time. Call it once.
  [[nodiscard]] std::expected<std::string, std::string> read_body();

 private:
  friend class HttpClient;
  explicit HttpReply(std::unique_ptr<detail::CurlTransfer> transfer);

  std::unique_ptr<detail::CurlTransfer> transfer_;
};

class HttpClient {
 public:
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // POSTs `body` with Content-Type application/json to the origin followed by `path`
  // and waits for the reply's head. An error text when no reply head arrives, or when
  // a header value holds a byte a header may not carry (nothing is sent then).
  [[nodiscard]] std::expected<HttpReply, std::string> post_json(
      std::string_view path, std::string_view body, std::span<const HttpHeader> headers = {}) const;

  [[nodiscard]] const HttpClientSettings& settings() const { return settings_; }

 private:
  friend std::shared_ptr<HttpClient> build_signin_http_client(HttpClientSettings settings);
  HttpClient(HttpClientSettings settings, std::unique_ptr<detail::CurlPrototype> prototype);

  HttpClientSettings settings_;
  std::unique_ptr<detail::CurlPrototype> prototype_;  // none: not even the fallback could be built
};

// The sign-in client with `settings`; when it cannot be built, one with the client's
// defaults (30 s time-out, no connect time-out, no user agent) for the same origin.
// If even that fails, every request of the client fails.
[[nodiscard]] std::shared_ptr<HttpClient> build_signin_http_client(HttpClientSettings settings = {});

}  // namespace velmora
