// What a fuzz target uses to state a property: a broken one prints what broke and aborts,
// which both the fuzzer and the corpus replay report as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kivor::fuzz {

inline void check(bool holds, std::string_view property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property broken: %.*s\n", static_cast<int>(property.size()), property.data());
  std::abort();
}

}  // namespace kivor::fuzz
