#include "main/commands.hpp"

namespace kivor {

bool handle_invoke(casement::CommandCall) { return false; }

}  // namespace kivor
