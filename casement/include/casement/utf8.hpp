// UTF-8 as the Encoding standard's decoder reads it: an ill-formed sequence is
// its maximal ill-formed prefix (the longest start of a well-formed sequence
// that the bytes begin with, or one byte), and one U+FFFD stands for each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace casement {

struct Utf8Sequence {
  std::size_t length;  // at least 1
  bool well_formed;
};

// The sequence at the start of non-empty `bytes`.
[[nodiscard]] Utf8Sequence next_utf8_sequence(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The lossy decoding of `bytes`: every ill-formed sequence becomes one U+FFFD.
[[nodiscard]] std::string repair_utf8(std::string_view bytes);

}  // namespace casement
