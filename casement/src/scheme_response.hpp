// Finishing a custom-scheme request, exactly once, with a status and a body.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace casement::detail {

// `extra_headers` are pairs of name and value.
void finish_with(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                 const std::vector<std::pair<std::string, std::string>>& extra_headers = {});
void finish_with(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                 std::vector<std::uint8_t> body);

}  // namespace casement::detail
