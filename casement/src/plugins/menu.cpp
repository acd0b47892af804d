// The menu plugin.
#include "plugins/plugins.hpp"

namespace casement::detail {

void run_menu_command(std::string_view, CommandCall& call) {
  call.responder.respond(std::unexpected("plugin menu not found"));
}

}  // namespace casement::detail
