#pragma once

#include <filesystem>

namespace velmora {

// The per-user directory of the lock and the signed-out marker: KIVOR_SIGNIN_DIR
// when set, else kivor-signin-<hash of HOME> in XDG_RUNTIME_DIR or the temporary
// directory. Nothing is created here.
[[nodiscard]] std::filesystem::path resolve_signin_dir();

}  // namespace velmora
