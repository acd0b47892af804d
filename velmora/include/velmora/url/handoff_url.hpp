// The hand-off address: a platform page that trades a one-time ticket for a web
// session and then goes on to the return path.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Every byte but A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hexadecimal digits.
[[nodiscard]] std::string percent_encode(std::string_view text);

// The path, query and fragment of `address` as a same-origin path: always one
// leading "/", never "//".
[[nodiscard]] std::string return_path_of(std::string_view address);

[[nodiscard]] std::string build_handoff_url(std::string_view ticket, std::string_view return_path);

}  // namespace velmora
