// The compiled-in application context.
#pragma once

#include <expected>
#include <string>

#include "casement/app.hpp"

namespace kivor {

// Fails only when the compiled-in data does not parse.
[[nodiscard]] std::expected<casement::AppContext, std::string> generate_app_context();

}  // namespace kivor
