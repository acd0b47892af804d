// A scheme that answers every request at once with a constant, after reading
// and dropping its body: the bare transport that the framework's calls are
// measured against.
#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace kivor::bench {

inline constexpr const char* BARE_SCHEME = "bench-bare";

// Registered secure and CORS-enabled, as the framework's transport is.
void register_bare_scheme(WebKitWebContext* context);

// An address on the bare scheme shaped like a framework call to `command` (without the
// query, which the caller adds as the page API would), and an Accept header shaped like the
// one that carries the framework's key, so that both sides carry the same bytes.
[[nodiscard]] std::string bare_address(const std::string& command);
[[nodiscard]] std::string bare_accept();

}  // namespace kivor::bench
