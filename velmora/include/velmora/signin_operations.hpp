// The operations that use and change the shared sign-in: the hand-off at start,
// creating the record from the page (mint, adopt) and the sign-out everywhere.
// Each takes the context of one operation, which the caller builds and drops; every
// write and delete of the record happens while the device lock is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "velmora/signin_context.hpp"
#include "velmora/signin_error.hpp"

namespace velmora {

// The signed-out marker that this process has last accounted for.
inline std::atomic<std::int64_t> LAST_SIGNED_OUT_AT{0};

// Why the start falls back to the page's own sign-in.
enum class StartOutcome { NoRecord, Refused, Offline, Busy, NoVault };

// "no-record", "refused", "offline", "busy" or "no-vault".
[[nodiscard]] std::string_view start_outcome_reason(StartOutcome outcome);

// The hand-off address for the panel URL, made from the stored record; or why there is
// none. A refused refresh or ticket deletes the record. Logs nothing.
[[nodiscard]] std::expected<std::string, StartOutcome> hand_off_shared_session(const SigninContext& context,
                                                                               std::string_view panel_url);

// The start: notes the signed-out marker in LAST_SIGNED_OUT_AT, tries the hand-off, logs
// its outcome and gives the address the main window opens first (the panel URL when
// there is no hand-off). Never fails.
[[nodiscard]] std::string start_shared_session(const SigninContext& context, std::string_view panel_url);

// The record for the page's access token (ticket, then client session). Logs its outcome.
[[nodiscard]] std::expected<void, SigninError> mint_shared_record(const SigninContext& context,
                                                                  std::string_view access_token);

// The record for a ticket that the page has. Logs its outcome.
[[nodiscard]] std::expected<void, SigninError> adopt_shared_record(const SigninContext& context,
                                                                   std::string_view ticket);

// Tells the platform (best effort), deletes the record and advances the signed-out
// marker. Whether a record existed; fails only with Busy or NoVault. Logs nothing.
[[nodiscard]] std::expected<bool, SigninError> sign_out_everywhere(const SigninContext& context);

// `sign_out_everywhere` with its log line, for the page commands.
[[nodiscard]] std::expected<bool, SigninError> forget_shared_record(const SigninContext& context);

}  // namespace velmora
