// The webview plugin.
#include "plugins/plugins.hpp"

namespace casement::detail {

void run_webview_command(std::string_view, CommandCall& call) {
  call.responder.respond(std::unexpected("plugin webview not found"));
}

}  // namespace casement::detail
