// The transport of page calls: the scheme "casement-ipc".
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace casement::detail {

struct AppState;

inline constexpr const char* IPC_SCHEME = "casement-ipc";

// A fresh random key for this process, known only to the page API.
std::string make_invoke_key();

void register_ipc_transport(WebKitWebContext* web_context, AppState& app);

}  // namespace casement::detail
