#include "velmora/net/signin_dir.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text.hpp"

namespace velmora {

namespace {

// The value of an environment variable that is set and not empty.
const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// The low 32 bits of the 64-bit FNV-1a hash; every program of the platform names the
// directory with it, so the constants must stay as they are.
std::uint32_t home_hash(std::string_view home) {
  std::uint32_t hash = 0x84222325;
  for (unsigned char byte : home) hash = (hash ^ byte) * 0x1B3;
  return hash;
}

}  // namespace

std::filesystem::path resolve_signin_dir() {
  if (const char* chosen = non_empty_env("KIVOR_SIGNIN_DIR")) return chosen;

  std::filesystem::path base = "/tmp";
  if (const char* runtime = non_empty_env("XDG_RUNTIME_DIR")) {
    base = runtime;
  } else if (const char* temporary = non_empty_env("TMPDIR")) {
    base = temporary;
  }

  const char* home = std::getenv("HOME");
  const std::string_view hashed = home && detail::is_valid_utf8(home) ? home : "";
  char name[sizeof "kivor-signin-00000000"];
  std::snprintf(name, sizeof name, "kivor-signin-%08x", static_cast<unsigned>(home_hash(hashed)));
  return base / name;
}

}  // namespace velmora
