// The arguments of a page call, read from its request body.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "casement/ipc.hpp"

namespace casement::detail {

// How the page API laid out the body (see js/api.js): raw bytes; JSON text; or the text of one
// long member, a line feed, then the JSON text of the other members.
struct CallBodyForm {
  bool raw_bytes = false;
  std::optional<std::string> long_text_member;
};

// An empty JSON body is null.
std::expected<Payload, std::string> parse_call_payload(std::string body, const CallBodyForm& form);

}  // namespace casement::detail
