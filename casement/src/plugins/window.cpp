// The window plugin.
#include "plugins/plugins.hpp"

namespace casement::detail {

void run_window_command(std::string_view, CommandCall& call) {
  call.responder.respond(std::unexpected("plugin window not found"));
}

}  // namespace casement::detail
