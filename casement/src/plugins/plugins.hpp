// The built-in plugins, reached by the command names "plugin:<name>|<command>".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "casement/ipc.hpp"
#include "plugins/resource_table.hpp"

namespace casement::detail {

struct WindowState;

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
// Absent or null is none.
std::expected<std::optional<std::string>, std::string> optional_text_argument(const CommandCall& call,
                                                                              const char* key);
std::expected<double, std::string> number_argument(const CommandCall& call, const char* key);

// Absent or null is none.
const nlohmann::json* optional_argument(const CommandCall& call, const char* key);
std::expected<bool, std::string> bool_argument(const CommandCall& call, const char* key);
// A whole number from 0 to `max`.
std::expected<std::uint64_t, std::string> whole_number_argument(const CommandCall& call, const char* key,
                                                                std::uint64_t max);
std::expected<std::vector<std::string>, std::string> text_list_argument(const CommandCall& call, const char* key);
// Bytes as pages send them in JSON: an array of numbers from 0 to 255.
std::expected<std::vector<std::uint8_t>, std::string> byte_array_argument(const CommandCall& call, const char* key);
// The resources of the calling page. GUI thread, where page calls arrive.
PageResources page_resources(const CommandCall& call);
// The number by which a page holds a resource (see resource_table.hpp).
std::expected<std::uint32_t, std::string> resource_id_argument(const CommandCall& call, const char* key);
// The reader's error text for `key`, for arguments that a plugin reads further itself.
std::string invalid_argument_text(const CommandCall& call, const char* key, const std::string& reason);

// The window labelled by the call's optional argument `key`, else the calling window; an
// unknown label answers "<kind> not found: <label>". GUI thread; the answer holds a window
// that is still open.
std::expected<std::shared_ptr<WindowState>, std::string> target_window(const CommandCall& call, const char* key,
                                                                       std::string_view kind);

// For commands of other desktops' conventions.
CommandAnswer not_available_on_linux(std::string_view command);

}  // namespace casement::detail
