#include "velmora/signin_operations.hpp"

#include <optional>
#include <utility>

#include "text.hpp"
#include "velmora/net/device_lock.hpp"
#include "velmora/net/keyring_store.hpp"
#include "velmora/net/signed_out_marker.hpp"
#include "velmora/net/signin_api.hpp"
#include "velmora/signin_log.hpp"
#include "velmora/url/handoff_url.hpp"

namespace velmora {

namespace {

// Runs `work` while this context's device lock is held; `busy` when it cannot be taken.
// The lock is released when `work` returns, on every path.
template <class Work>
auto with_device_lock(const SigninContext& context, auto busy, Work work) -> decltype(work()) {
  const auto lock = take_device_lock(context.signin_dir, context.lock_wait);
  if (!lock) return std::unexpected(busy);
  return work();
}

SigninError signin_error_of(ApiError error) {
  switch (error) {
    case ApiError::Refused:
      return SigninError::refused();
    case ApiError::Unavailable:
      return SigninError::other("unavailable");
    case ApiError::BadReply:
      break;
  }
  return SigninError::other("bad-reply");
}

// A request of the start failed: a refusal means the stored sign-in is dead.
StartOutcome start_failure(const SigninContext& context, ApiError error) {
  if (error != ApiError::Refused) return StartOutcome::Offline;
  (void)delete_shared_record(context);
  return StartOutcome::Refused;
}

// Makes a record from `user_id` and `refresh_token` and stores it.
[[nodiscard]] bool store_new_record(const SigninContext& context, std::string_view user_id,
                                    std::string_view refresh_token) {
  const auto record = new_shared_record(user_id, refresh_token);
  return record && write_shared_record(context, encode_shared_record(*record)).has_value();
}

// Trades the ticket for a client session and stores its user id and refresh token.
std::expected<void, SigninError> store_client_session(const SigninContext& context, std::string_view ticket) {
  auto session = request_client_session(*context.http_client, ticket);
  if (!session) return std::unexpected(signin_error_of(session.error()));
  // The session's access token is not kept.
  if (!store_new_record(context, session->user_id, session->refresh_token)) {
    return std::unexpected(SigninError::no_vault());
  }
  return {};
}

// "<operation>: shared record written" or "<operation>: <code>".
void log_creation(std::string_view operation, const std::expected<void, SigninError>& outcome) {
  const std::string what = outcome ? "shared record written" : signin_error_code(outcome.error());
  signin_log(std::string(operation) + ": " + what);
}

// Mint and adopt: a page's credential that is blank is refused before anything else.
template <class Work>
std::expected<void, SigninError> create_shared_record(const SigninContext& context,
                                                      std::string_view operation, std::string_view credential,
                                                      const char* blank_code, Work work) {
  std::expected<void, SigninError> outcome;
  if (detail::trim_white_space(credential).empty()) {
    outcome = std::unexpected(SigninError::other(blank_code));
  } else {
    outcome = with_device_lock(context, SigninError::busy(), work);
  }
  log_creation(operation, outcome);
  return outcome;
}

}  // namespace

std::string_view start_outcome_reason(StartOutcome outcome) {
  switch (outcome) {
    case StartOutcome::NoRecord:
      return "no-record";
    case StartOutcome::Refused:
      return "refused";
    case StartOutcome::Offline:
      return "offline";
    case StartOutcome::Busy:
      return "busy";
    case StartOutcome::NoVault:
      break;
  }
  return "no-vault";
}

std::expected<std::string, StartOutcome> hand_off_shared_session(const SigninContext& context,
                                                                 std::string_view panel_url) {
  return with_device_lock(context, StartOutcome::Busy, [&]() -> std::expected<std::string, StartOutcome> {
    const auto stored = read_shared_record(context);
    if (!stored) return std::unexpected(StartOutcome::NoVault);
    if (!*stored) return std::unexpected(StartOutcome::NoRecord);

    // A refresh answer without both tokens is a platform in trouble, not a dead sign-in.
    const auto tokens = request_token_refresh(*context.http_client, (*stored)->refresh_token);
    if (!tokens) return std::unexpected(start_failure(context, tokens.error()));
    if (!store_new_record(context, (*stored)->user_id, tokens->refresh_token)) {
      return std::unexpected(StartOutcome::NoVault);
    }

    // The refreshed record stays stored even when no ticket can be had now.
    const auto ticket = request_sso_ticket(*context.http_client, tokens->access_token);
    if (!ticket) return std::unexpected(start_failure(context, ticket.error()));
    return build_handoff_url(*ticket, return_path_of(panel_url));
  });
}

std::string start_shared_session(const SigninContext& context, std::string_view panel_url) {
  LAST_SIGNED_OUT_AT.exchange(read_signed_out_at(context.signin_dir));
  auto hand_off = hand_off_shared_session(context, panel_url);
  if (!hand_off) {
    signin_log("start: own sign-in (" + std::string(start_outcome_reason(hand_off.error())) + ")");
    return std::string(panel_url);
  }
  signin_log("start: shared session \u2192 ticket hand-off");
  return std::move(*hand_off);
}

std::expected<void, SigninError> mint_shared_record(const SigninContext& context,
                                                    std::string_view access_token) {
  return create_shared_record(context, "mint", access_token, "bad-token",
                              [&]() -> std::expected<void, SigninError> {
                                // Sent exactly as the page gave it, blanks and all.
                                const auto ticket = request_sso_ticket(*context.http_client, access_token);
                                if (!ticket) return std::unexpected(signin_error_of(ticket.error()));
                                return store_client_session(context, *ticket);
                              });
}

std::expected<void, SigninError> adopt_shared_record(const SigninContext& context, std::string_view ticket) {
  return create_shared_record(context, "adopt", ticket, "bad-ticket",
                              [&] { return store_client_session(context, ticket); });
}

std::expected<bool, SigninError> sign_out_everywhere(const SigninContext& context) {
  return with_device_lock(context, SigninError::busy(), [&]() -> std::expected<bool, SigninError> {
    const auto stored = read_shared_record(context);
    if (!stored) return std::unexpected(SigninError::no_vault());
    // Best effort: the local sign-out goes ahead whatever the platform says.
    if (*stored) request_logout_everywhere(*context.http_client, (*stored)->refresh_token);
    if (!delete_shared_record(context)) return std::unexpected(SigninError::no_vault());
    write_signed_out_at(context.signin_dir);
    return stored->has_value();
  });
}

std::expected<bool, SigninError> forget_shared_record(const SigninContext& context) {
  auto outcome = sign_out_everywhere(context);
  if (!outcome) {
    signin_log("forget: " + signin_error_code(outcome.error()));
  } else {
    signin_log(*outcome ? "forget: record removed" : "forget: no record");
  }
  return outcome;
}

}  // namespace velmora
