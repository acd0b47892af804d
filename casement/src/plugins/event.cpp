// The event plugin: pages listen for events and emit them to each other.
#include <algorithm>
#include <cctype>

#include "casement/json_text.hpp"
#include "app_state.hpp"
#include "plugins/plugins.hpp"

namespace casement::detail {

namespace {

// Event names are kept to characters that need no quoting anywhere.
std::expected<std::string, std::string> event_name(const CommandCall& call) {
  auto name = text_argument(call, "event");
  if (!name) return name;
  const bool valid = !name->empty() && std::all_of(name->begin(), name->end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (!valid) return std::unexpected("invalid event name `" + *name + "`");
  return name;
}

// Runs on the GUI thread, where page calls arrive.
void count_listener(const CommandCall& call, const std::string& event, int change) {
  auto window = WindowAccess::state(call.window);
  if (!window) return;
  int& count = window->listened_events[event];
  count += change;
  if (count <= 0) window->listened_events.erase(event);
}

CommandAnswer listen(CommandCall& call) {
  auto name = event_name(call);
  if (!name) return std::unexpected(name.error());
  auto handler = any_argument(call, "handler");
  if (!handler) return std::unexpected(handler.error());
  count_listener(call, *name, +1);
  return *handler;
}

CommandAnswer unlisten(CommandCall& call) {
  auto name = event_name(call);
  if (!name) return std::unexpected(name.error());
  count_listener(call, *name, -1);
  return nullptr;
}

constexpr std::string_view FRAMEWORK_EVENT_PREFIX = "casement://";

// Pages that hear such an event must be able to trust that the shell or the framework sent it.
bool is_native_event(const CommandCall& call, std::string_view name) {
  const auto& prefixes = call.app.context().native_event_prefixes;
  return name.starts_with(FRAMEWORK_EVENT_PREFIX) ||
         std::ranges::any_of(prefixes, [&](const std::string& prefix) { return name.starts_with(prefix); });
}

CommandAnswer emit(CommandCall& call, bool to_target) {
  auto name = event_name(call);
  if (!name) return std::unexpected(name.error());
  if (is_native_event(call, *name)) {
    return std::unexpected("the event `" + *name + "` is sent by the native side only; pages may listen for it");
  }
  auto payload = any_argument(call, "payload");
  const std::string payload_json = payload ? json_text(*payload) : "null";
  if (!to_target) {
    call.app.emit(*name, payload_json);
    return nullptr;
  }
  auto target = any_argument(call, "target");
  if (!target) return std::unexpected(target.error());
  // A label, or an object that carries one.
  const nlohmann::json& label = target->is_object() ? target->value("label", nlohmann::json()) : *target;
  if (!label.is_string()) return std::unexpected("invalid args `target` for command `" + call.command + "`");
  call.app.emit_to(label.get<std::string>(), *name, payload_json);
  return nullptr;
}

}  // namespace

void run_event_command(std::string_view command, CommandCall& call) {
  CommandAnswer answer = std::unexpected("Command " + call.command + " not found");
  if (command == "listen") answer = listen(call);
  if (command == "unlisten") answer = unlisten(call);
  if (command == "emit") answer = emit(call, false);
  if (command == "emit_to") answer = emit(call, true);
  call.responder.respond(std::move(answer));
}

}  // namespace casement::detail
