// The resources plugin: a page lets go of an object it holds by number.
#include "app_state.hpp"
#include "plugins/plugins.hpp"

namespace casement::detail {

namespace {

CommandAnswer close_resource(const CommandCall& call) {
  auto rid = resource_id_argument(call, "rid");
  if (!rid) return std::unexpected(rid.error());
  if (!page_resources(call).close(*rid)) {
    return std::unexpected(ResourceTable::unknown_id_text(*rid));
  }
  return nullptr;
}

}  // namespace

void run_resources_command(std::string_view command, CommandCall& call) {
  CommandAnswer answer = std::unexpected("Command " + call.command + " not found");
  if (command == "close") answer = close_resource(call);
  call.responder.respond(std::move(answer));
}

}  // namespace casement::detail
