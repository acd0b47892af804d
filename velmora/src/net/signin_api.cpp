/*
 * Sends the sign-in requests to the platform and turns the answers into typed values or an
 * `ApiError`. Each request builds a JSON body and goes through `send`; where the answer matters,
 * `call` passes it on to `read_api_reply`, which judges the status before it reads the body. The
 * request functions then check the fields they need. No state is kept here, so storing a new
 * refresh token is up to the caller.
 */
#include "velmora/net/signin_api.hpp"

#include <optional>
#include <span>

#include "text.hpp"

namespace velmora {

namespace {

using nlohmann::json;

constexpr std::string_view kRefreshPath = "/api/auth/refresh";
constexpr std::string_view kLogoutPath = "/api/auth/logout";
constexpr std::string_view kTicketPath = "/api/sso/ticket";
constexpr std::string_view kClientSessionPath = "/api/sso/client-session";
// Counted in bytes: a 15-byte ticket is a bad reply, a 16-byte one passes.
constexpr std::size_t kShortestTicket = 16;

// `json` keeps object keys in ascending byte order, which is the order the API expects.
std::optional<std::string> compact_json(const json& body) {
  try {
    return body.dump();
  } catch (const json::exception&) {  // a text that is not UTF-8
    return std::nullopt;
  }
}

// A body that cannot be written as JSON counts as `Unavailable`, the same as a failed post, and
// nothing is sent. The start then reports offline and keeps the stored record.
std::expected<HttpReply, ApiError> send(const HttpClient& client, std::string_view path, const json& body,
                                        std::span<const HttpHeader> headers = {}) {
  const auto text = compact_json(body);
  if (!text) return std::unexpected(ApiError::Unavailable);
  auto reply = client.post_json(path, *text, headers);
  if (!reply) return std::unexpected(ApiError::Unavailable);
  return std::move(*reply);
}

std::expected<json, ApiError> call(const HttpClient& client, std::string_view path, const json& body,
                                   std::span<const HttpHeader> headers = {}) {
  auto reply = send(client, path, body, headers);
  if (!reply) return std::unexpected(reply.error());
  return read_api_reply(std::move(*reply));
}

// Null when the member is absent or is not a string, since `get_ptr` checks the type instead of
// throwing. The pointer borrows from the parsed reply, so callers copy the text out before that
// goes.
const std::string* string_field(const json& value, std::string_view key) {
  const json* found = detail::json_member(value, key);
  return found ? found->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::expected<json, ApiError> read_api_reply(HttpReply reply) {
  const long status = reply.status();
  // `Refused` makes the start delete the stored record, so only these two statuses give it. A 500
  // or a 302 is `Unavailable`, and a 200 whose body is not JSON is `BadReply`.
  if (status == 401 || status == 403) return std::unexpected(ApiError::Refused);
  if (status < 200 || status > 299) return std::unexpected(ApiError::Unavailable);
  const auto body = reply.read_body();
  if (!body) return std::unexpected(ApiError::BadReply);
  auto value = detail::parse_json_text(*body);
  if (!value) return std::unexpected(ApiError::BadReply);
  return std::move(*value);
}

// Both tokens must be strings, but their length and characters are not checked here;
// `new_shared_record` does that for the refresh token before it is stored.
std::expected<RefreshedTokens, ApiError> request_token_refresh(const HttpClient& client,
                                                               std::string_view refresh_token) {
  const auto reply = call(client, kRefreshPath, {{"refreshToken", refresh_token}});
  if (!reply) return std::unexpected(reply.error());
  const std::string* access_token = string_field(*reply, "token");
  const std::string* new_refresh_token = string_field(*reply, "refreshToken");
  if (!access_token || !new_refresh_token) return std::unexpected(ApiError::BadReply);
  return RefreshedTokens{*access_token, *new_refresh_token};
}

void request_logout_everywhere(const HttpClient& client, std::string_view refresh_token) {
  // The reply is dropped unread, whatever it is.
  (void)send(client, kLogoutPath, {{"everywhere", true}, {"refreshToken", refresh_token}});
}

std::expected<std::string, ApiError> request_sso_ticket(const HttpClient& client,
                                                        std::string_view access_token) {
  const std::string authorization = "Bearer " + std::string(access_token);
  const HttpHeader headers[] = {{"Authorization", authorization}};
  const auto reply = call(client, kTicketPath, {{"panel", "bexa-desktop"}}, headers);
  if (!reply) return std::unexpected(reply.error());
  const std::string* ticket = string_field(*reply, "ticket");
  if (!ticket || ticket->size() < kShortestTicket) return std::unexpected(ApiError::BadReply);
  return *ticket;
}

std::expected<ClientSession, ApiError> request_client_session(const HttpClient& client,
                                                              std::string_view ticket) {
  const auto reply = call(client, kClientSessionPath, {{"ticket", ticket}});
  if (!reply) return std::unexpected(reply.error());
  // The id sits inside the `user` object, while both tokens are at the top level of the reply.
  const json* user = detail::json_member(*reply, "user");
  const std::string* user_id = user ? string_field(*user, "id") : nullptr;
  if (!user_id || user_id->empty()) return std::unexpected(ApiError::BadReply);
  const std::string* token = string_field(*reply, "token");
  if (!token) return std::unexpected(ApiError::BadReply);
  const std::string* refresh_token = string_field(*reply, "refreshToken");
  if (!refresh_token) return std::unexpected(ApiError::BadReply);
  return ClientSession{*user_id, *token, *refresh_token};
}

}  // namespace velmora
