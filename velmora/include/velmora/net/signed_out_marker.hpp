// The signed-out marker: a number that grows each time some program signs out
// everywhere, so that every other program can tell it must drop its own session.
#pragma once

#include <cstdint>
#include <filesystem>

namespace velmora {

// The marker's value; 0 when it is missing or does not hold exactly one signed
// 64-bit decimal number (white space around it aside).
[[nodiscard]] std::int64_t read_signed_out_at(const std::filesystem::path& signin_dir);

// Advances the marker to the later of now and its value + 1 (wrapping at the top of
// the range). Never fails: a sign-out that cannot write it still succeeds.
void write_signed_out_at(const std::filesystem::path& signin_dir);

}  // namespace velmora
