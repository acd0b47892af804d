// The four requests of the platform's sign-in API and the reading of their replies.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "velmora/net/http_client.hpp"

namespace velmora {

enum class ApiError {
  Refused,      // 401 or 403
  Unavailable,  // no reply head (network, TLS, time-out, a bad header value), or another non-2xx status
  BadReply,     // a 2xx whose body is slow, not JSON, or lacks a field the request needs
};

struct RefreshedTokens {
  std::string access_token;
  std::string refresh_token;
};

struct ClientSession {
  std::string user_id;  // never empty
  std::string token;
  std::string refresh_token;
};

// The body of a 2xx reply as JSON; the body of any other reply is never read.
[[nodiscard]] std::expected<nlohmann::json, ApiError> read_api_reply(HttpReply reply);

[[nodiscard]] std::expected<RefreshedTokens, ApiError> request_token_refresh(const HttpClient& client,
                                                                             std::string_view refresh_token);

// Signs the refresh token out on every device; the outcome is not looked at.
void request_logout_everywhere(const HttpClient& client, std::string_view refresh_token);

// A one-time ticket (at least 16 bytes) for the access token.
[[nodiscard]] std::expected<std::string, ApiError> request_sso_ticket(const HttpClient& client,
                                                                      std::string_view access_token);

[[nodiscard]] std::expected<ClientSession, ApiError> request_client_session(const HttpClient& client,
                                                                            std::string_view ticket);

}  // namespace velmora
