// The framework's page API bundle, which defines window.__CASEMENT__ in every page.
#pragma once

#include <string_view>

namespace casement {

std::string_view page_api_script();

}  // namespace casement
