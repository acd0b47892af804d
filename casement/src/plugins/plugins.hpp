// The built-in plugins, reached by the command names "plugin:<name>|<command>".
#pragma once

#include "casement/ipc.hpp"

namespace casement::detail {

// Answers the call; a plugin that does not exist answers "plugin <name> not found".
void run_plugin_command(CommandCall call);

void run_event_command(std::string_view command, CommandCall& call);
void run_app_command(std::string_view command, CommandCall& call);
void run_window_command(std::string_view command, CommandCall& call);
void run_webview_command(std::string_view command, CommandCall& call);
void run_path_command(std::string_view command, CommandCall& call);
void run_image_command(std::string_view command, CommandCall& call);
void run_resources_command(std::string_view command, CommandCall& call);
void run_menu_command(std::string_view command, CommandCall& call);

// Reading the named arguments of a plugin command.
std::expected<std::string, std::string> text_argument(const CommandCall& call, const char* key);
std::expected<nlohmann::json, std::string> any_argument(const CommandCall& call, const char* key);

}  // namespace casement::detail
