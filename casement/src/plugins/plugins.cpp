#include "plugins/plugins.hpp"

namespace casement::detail {

namespace {

const nlohmann::json* find_argument(const CommandCall& call, const char* key) {
  const auto* args = std::get_if<nlohmann::json>(&call.payload);
  if (!args || !args->is_object()) return nullptr;
  auto found = args->find(key);
  return found == args->end() ? nullptr : &*found;
}

std::string argument_error(const CommandCall& call, const char* key, const std::string& reason) {
  return std::string("invalid args `") + key + "` for command `" + call.command + "`: " + reason;
}

}  // namespace

std::expected<std::string, std::string> text_argument(const CommandCall& call, const char* key) {
  const nlohmann::json* value = find_argument(call, key);
  if (!value) return std::unexpected(argument_error(call, key, std::string("missing required key ") + key));
  if (!value->is_string()) return std::unexpected(argument_error(call, key, "expected a string"));
  return value->get<std::string>();
}

std::expected<nlohmann::json, std::string> any_argument(const CommandCall& call, const char* key) {
  const nlohmann::json* value = find_argument(call, key);
  if (!value) return std::unexpected(argument_error(call, key, std::string("missing required key ") + key));
  return *value;
}

void run_plugin_command(CommandCall call) {
  // "plugin:<name>|<command>"
  std::string_view rest = std::string_view(call.command).substr(7);
  const auto bar = rest.find('|');
  const std::string_view plugin = rest.substr(0, bar);
  const std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  if (plugin == "event") return run_event_command(command, call);
  if (plugin == "app") return run_app_command(command, call);
  if (plugin == "window") return run_window_command(command, call);
  if (plugin == "webview") return run_webview_command(command, call);
  if (plugin == "path") return run_path_command(command, call);
  if (plugin == "image") return run_image_command(command, call);
  if (plugin == "resources") return run_resources_command(command, call);
  if (plugin == "menu") return run_menu_command(command, call);
  call.responder.respond(std::unexpected("plugin " + std::string(plugin) + " not found"));
}

}  // namespace casement::detail
