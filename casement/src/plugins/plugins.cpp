/*
 * Routes a plugin call to the handler named in its command and gives the handlers shared readers
 * for their arguments. The readers build on each other: find_argument looks a key up in the JSON
 * payload, required_argument turns absence into an error text, and the typed readers check the
 * JSON type before they convert. Errors travel back as the unexpected half of std::expected,
 * worded by invalid_argument_text, so a handler can pass them on as its answer. page_resources and
 * target_window tie a call to the resources and the window it acts on.
 */
#include "plugins/plugins.hpp"

#include "app_state.hpp"

namespace casement::detail {

namespace {

// The pointer leads into the call's own payload, so it holds only while the call lives and its
// payload is unchanged. A payload that is not JSON, or is JSON but no object, reads as if the key
// were absent.
const nlohmann::json* find_argument(const CommandCall& call, const char* key) {
  const auto* args = std::get_if<nlohmann::json>(&call.payload);
  if (!args || !args->is_object()) return nullptr;
  auto found = args->find(key);
  return found == args->end() ? nullptr : &*found;
}

// A key present with the value null passes here: any_argument then returns that null, while
// text_argument answers that it expected a string.
std::expected<const nlohmann::json*, std::string> required_argument(const CommandCall& call, const char* key) {
  const nlohmann::json* value = find_argument(call, key);
  if (!value) return std::unexpected(invalid_argument_text(call, key, std::string("missing required key ") + key));
  return value;
}

// A required array whose items `read_item` turns into T, or none when an item does not fit.
template <class T, class ReadItem>
std::expected<std::vector<T>, std::string> list_argument(const CommandCall& call, const char* key,
                                                         const char* expected, ReadItem read_item) {
  auto value = required_argument(call, key);
  if (!value) return std::unexpected(value.error());
  // One bad item refuses the whole list, with the same text as a value that is no array. An empty
  // array gives an empty vector.
  const auto mismatch = [&] { return std::unexpected(invalid_argument_text(call, key, expected)); };
  if (!(*value)->is_array()) return mismatch();
  std::vector<T> items;
  items.reserve((*value)->size());
  for (const auto& item : **value) {
    std::optional<T> read = read_item(item);
    if (!read) return mismatch();
    items.push_back(std::move(*read));
  }
  return items;
}

}  // namespace

// Expects a command that begins with the seven characters dropped by substr, which throws on a
// shorter text. The views cut from the command point into `call`, which stays alive here until the
// handler returns.
void run_plugin_command(CommandCall call) {
  // "plugin:<name>|<command>"
  std::string_view rest = std::string_view(call.command).substr(7);
  // For "plugin:window|title" the bar is at 6 in "window|title", giving "window" and "title".
  // Without a bar the whole rest is the plugin and the command is empty, which is left to the
  // plugin to answer.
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

// With key "x" and reason "expected a number" this gives: invalid args `x` for command
// `plugin:window|monitor_from_point`: expected a number.
std::string invalid_argument_text(const CommandCall& call, const char* key, const std::string& reason) {
  return std::string("invalid args `") + key + "` for command `" + call.command + "`: " + reason;
}

std::expected<std::string, std::string> text_argument(const CommandCall& call, const char* key) {
  auto value = required_argument(call, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(invalid_argument_text(call, key, "expected a string"));
  return (*value)->get<std::string>();
}

std::expected<nlohmann::json, std::string> any_argument(const CommandCall& call, const char* key) {
  auto value = required_argument(call, key);
  if (!value) return std::unexpected(value.error());
  return **value;
}

const nlohmann::json* optional_argument(const CommandCall& call, const char* key) {
  const nlohmann::json* value = find_argument(call, key);
  return value && !value->is_null() ? value : nullptr;
}

std::expected<std::optional<std::string>, std::string> optional_text_argument(const CommandCall& call,
                                                                              const char* key) {
  const nlohmann::json* value = optional_argument(call, key);
  // This is a successful result that holds no text. A present value of another type, such as 5, is
  // an error instead of none.
  if (!value) return std::nullopt;
  if (!value->is_string()) return std::unexpected(invalid_argument_text(call, key, "expected a string"));
  return value->get<std::string>();
}

// Whole numbers pass too, so 3 reads as 3.0; a number in quotes is a string and is refused.
std::expected<double, std::string> number_argument(const CommandCall& call, const char* key) {
  auto value = required_argument(call, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_number()) return std::unexpected(invalid_argument_text(call, key, "expected a number"));
  return (*value)->get<double>();
}

std::expected<bool, std::string> bool_argument(const CommandCall& call, const char* key) {
  auto value = required_argument(call, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) return std::unexpected(invalid_argument_text(call, key, "expected a boolean"));
  return (*value)->get<bool>();
}

std::expected<std::uint64_t, std::string> whole_number_argument(const CommandCall& call, const char* key,
                                                                std::uint64_t max) {
  auto value = required_argument(call, key);
  if (!value) return std::unexpected(value.error());
  // The type check must come first, since get would convert -1 or 2.5 without complaint. Parsed
  // JSON keeps whole numbers from 0 up as unsigned, so -1 and 5.0 are both refused, as is a value
  // built in C++ from a signed int.
  if (!(*value)->is_number_unsigned() || (*value)->get<std::uint64_t>() > max) {
    return std::unexpected(
        invalid_argument_text(call, key, "expected a whole number from 0 to " + std::to_string(max)));
  }
  return (*value)->get<std::uint64_t>();
}

std::expected<std::vector<std::string>, std::string> text_list_argument(const CommandCall& call, const char* key) {
  return list_argument<std::string>(call, key, "expected an array of strings",
                                    [](const nlohmann::json& item) -> std::optional<std::string> {
                                      if (!item.is_string()) return std::nullopt;
                                      return item.get<std::string>();
                                    });
}

std::expected<std::vector<std::uint8_t>, std::string> byte_array_argument(const CommandCall& call, const char* key) {
  return list_argument<std::uint8_t>(call, key, "expected an array of numbers from 0 to 255",
                                     [](const nlohmann::json& item) -> std::optional<std::uint8_t> {
                                       // The range is checked at full width before the cast below:
                                       // 255 passes, while 256 would otherwise wrap to 0.
                                       if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
                                         return std::nullopt;
                                       }
                                       return static_cast<std::uint8_t>(item.get<std::uint64_t>());
                                     });
}

PageResources page_resources(const CommandCall& call) {
  // The calling window's state may be gone by now; the default page id then takes its place. The
  // result refers to the app's table and must not outlive it.
  auto window = WindowAccess::state(call.window);
  return PageResources(HandleAccess::state(call.app).resources, window ? window->page() : PageId{});
}

std::expected<std::uint32_t, std::string> resource_id_argument(const CommandCall& call, const char* key) {
  // The limit makes the cast below lossless: 4294967296 is refused here instead of turning into id
  // 0.
  auto id = whole_number_argument(call, key, UINT32_MAX);
  if (!id) return std::unexpected(id.error());
  return static_cast<std::uint32_t>(*id);
}

std::expected<std::shared_ptr<WindowState>, std::string> target_window(const CommandCall& call, const char* key,
                                                                       std::string_view kind) {
  auto label = optional_text_argument(call, key);
  if (!label) return std::unexpected(label.error());
  std::shared_ptr<WindowState> window;
  // This asks whether a label was given, not whether it has text, so an empty label is looked up
  // too. An unknown label is an error and does not fall back to the calling window.
  if (*label) {
    window = HandleAccess::state(call.app).find_window(**label);
    if (!window) return std::unexpected(std::string(kind) + " not found: " + **label);
  } else {
    window = WindowAccess::state(call.window);
  }
  // Covers a calling window whose state is gone as well as a state whose GTK window is already
  // null, so callers may use the window's GTK pointer directly.
  if (!window || !window->window) return std::unexpected(WINDOW_CLOSED_TEXT);
  return window;
}

CommandAnswer not_available_on_linux(std::string_view command) {
  return std::unexpected("`" + std::string(command) + "` is not available on Linux");
}

}  // namespace casement::detail
