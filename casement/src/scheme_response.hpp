// Finishing a custom-scheme request, exactly once, with a status and a body.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace casement::detail {

struct HeaderField {
  const char* name;
  const char* value;
};

void finish_with(WebKitURISchemeRequest* request, int status, const char* content_type, std::string body,
                 std::span<const HeaderField> extra_headers = {});
void finish_with(WebKitURISchemeRequest* request, int status, const char* content_type,
                 std::vector<std::uint8_t> body);

}  // namespace casement::detail
