// The arguments of a page call, read from its request body.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "casement/ipc.hpp"

namespace casement::detail {

// How the page API sent the arguments (see js/api.js): raw bytes; the text of an object's
// only member, named here; or JSON text.
struct CallBodyForm {
  bool raw_bytes = false;
  std::optional<std::string> sole_text_member;
};

// UTF-8 text, where NUL is a character like any other.
bool is_utf8_text(std::string_view text);

// An empty JSON body is null.
std::expected<Payload, std::string> parse_call_payload(std::string body, const CallBodyForm& form);

}  // namespace casement::detail
