// What one sign-in operation carries from its start to its end. Each operation
// builds its own and drops it when it ends; a context is never cached or shared.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "velmora/net/http_client.hpp"

namespace velmora {

// Every caller waits this long for the device lock.
inline constexpr std::chrono::milliseconds kSigninLockWait = std::chrono::seconds(3);

struct KeyringEntryNames {
  std::string service;
  std::string account;
};

// The service and account names of the shared keyring item.
[[nodiscard]] KeyringEntryNames keyring_entry_names();

struct SigninContext {
  std::string keyring_service;
  std::string keyring_account;
  std::filesystem::path signin_dir;
  std::chrono::milliseconds lock_wait = kSigninLockWait;
  std::shared_ptr<HttpClient> http_client;
};

// A context for the sign-in directory `signin_dir` (see `resolve_signin_dir`) with a
// client of its own.
[[nodiscard]] SigninContext new_signin_context(std::filesystem::path signin_dir);

}  // namespace velmora
