// The scheme "casement" that serves the embedded assets as local content.
#pragma once

#include <webkit2/webkit2.h>

#include "casement/app.hpp"

namespace casement::detail {

inline constexpr const char* LOCAL_SCHEME = "casement";

void register_local_content(WebKitWebContext* web_context, const AppContext& context);

}  // namespace casement::detail
