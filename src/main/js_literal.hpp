#pragma once

#include <string>
#include <string_view>

namespace kivor {

// `text` (UTF-8) as a double-quoted script string literal that reads back
// exactly `text`; invisible and combining characters are written as \u{...}.
std::string quote_script_literal(std::string_view text);

}  // namespace kivor
