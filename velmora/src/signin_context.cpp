/*
 * Builds the context that the sign-in operations run on, with the fixed service and account names
 * that keyring searches match.
 */
#include "velmora/signin_context.hpp"

namespace velmora {

KeyringEntryNames keyring_entry_names() { return {"ir.kivor.desktop.signin", "shared"}; }

SigninContext new_signin_context(std::filesystem::path signin_dir) {
  auto [service, account] = keyring_entry_names();
  return {std::move(service), std::move(account), std::move(signin_dir), kSigninLockWait,
          build_signin_http_client()};
}

}  // namespace velmora
