// The arguments of a page call, read from its request body.
#pragma once

#include <expected>
#include <string>

#include "casement/ipc.hpp"

namespace casement::detail {

// JSON text, or raw bytes when the page passed a byte buffer; an empty body is null.
std::expected<Payload, std::string> parse_call_payload(std::string body, bool raw_bytes);

}  // namespace casement::detail
