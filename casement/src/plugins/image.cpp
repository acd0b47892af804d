// The image plugin.
#include "plugins/plugins.hpp"

namespace casement::detail {

void run_image_command(std::string_view, CommandCall& call) {
  call.responder.respond(std::unexpected("plugin image not found"));
}

}  // namespace casement::detail
