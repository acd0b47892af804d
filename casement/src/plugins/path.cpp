// The path plugin.
#include "plugins/plugins.hpp"

namespace casement::detail {

void run_path_command(std::string_view, CommandCall& call) {
  call.responder.respond(std::unexpected("plugin path not found"));
}

}  // namespace casement::detail
