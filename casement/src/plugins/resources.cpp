// The resources plugin.
#include "plugins/plugins.hpp"

namespace casement::detail {

void run_resources_command(std::string_view, CommandCall& call) {
  call.responder.respond(std::unexpected("plugin resources not found"));
}

}  // namespace casement::detail
