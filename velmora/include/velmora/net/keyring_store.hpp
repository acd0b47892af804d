// The shared record's item in the user's keyring (the Secret Service). Every call
// opens its own handle on the item and blocks on D-Bus; none takes the device lock.
// None unlocks anything or shows a prompt: a locked keyring is an error at once.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/shared_record.hpp"
#include "velmora/signin_context.hpp"

namespace velmora {

// The stored record. None when there is no item or its secret is not a valid record;
// an error text only when the keyring itself fails.
[[nodiscard]] std::expected<std::optional<SharedRecord>, std::string> read_shared_record(
    const SigninContext& context);

// Stores `text` (an `encode_shared_record` output) as the item's secret, creating the
// item or replacing the secret of the one there.
[[nodiscard]] std::expected<void, std::string> write_shared_record(const SigninContext& context,
                                                                   std::string_view text);

// Deletes the item; deleting an item that is not there succeeds.
[[nodiscard]] std::expected<void, std::string> delete_shared_record(const SigninContext& context);

}  // namespace velmora
