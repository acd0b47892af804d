// The app plugin: the application's identity and the framework's version.
#include "casement/app.hpp"
#include "plugins/plugins.hpp"

namespace casement::detail {

void run_app_command(std::string_view command, CommandCall& call) {
  const Identity& identity = call.app.context().identity;
  CommandAnswer answer = std::unexpected("Command " + call.command + " not found");
  if (command == "name") answer = identity.product_name;
  if (command == "version") answer = identity.version;
  if (command == "identifier") answer = identity.identifier;
  if (command == "framework_version") answer = std::string(FRAMEWORK_VERSION);
  if (command == "supports_multiple_windows") answer = true;
  // The program runs unpackaged: no bundle type.
  if (command == "bundle_type") answer = nullptr;
  // The application emits no lifecycle events to pages; listening is accepted and stays silent.
  if (command == "register_listener" || command == "remove_listener") answer = nullptr;
  call.responder.respond(std::move(answer));
}

}  // namespace casement::detail
