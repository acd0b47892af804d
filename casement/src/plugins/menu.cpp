// The menu plugin: menus, submenus and items that pages hold as resources,
// shown as a window's menu bar or as a popup. Page calls arrive on the GUI
// thread, so the model and its widgets change together here.
#include "app_state.hpp"
#include "plugins/menu_model.hpp"
#include "plugins/menu_widgets.hpp"
#include "plugins/plugins.hpp"

namespace casement::detail {

namespace {

using EntryResult = std::expected<std::shared_ptr<MenuEntry>, std::string>;

// The entry named by `rid`; an optional `kind` is checked against it.
EntryResult entry_argument(const CommandCall& call) {
  auto rid = resource_id_argument(call, "rid");
  if (!rid) return std::unexpected(rid.error());
  auto entry = page_resources(call).find_as<MenuEntry>(*rid, "a menu or a menu item");
  if (!entry) return entry;
  auto kind = optional_text_argument(call, "kind");
  if (!kind) return std::unexpected(kind.error());
  if (*kind) {
    if (auto same = expect_kind(**entry, **kind); !same) return std::unexpected(same.error());
  }
  return entry;
}

// The entry, refused with "<entry> <cannot>" when it cannot do what the command asks.
EntryResult entry_that(const CommandCall& call, bool (*can)(const MenuEntry&), const char* cannot) {
  auto entry = entry_argument(call);
  if (entry && !can(**entry)) return std::unexpected(describe(**entry) + " " + cannot);
  return entry;
}

bool is_menu(const MenuEntry& entry) { return entry.kind == MenuKind::menu; }
bool is_item(const MenuEntry& entry) { return entry.kind != MenuKind::menu; }
bool is_check(const MenuEntry& entry) { return entry.kind == MenuKind::check; }
bool is_icon(const MenuEntry& entry) { return entry.kind == MenuKind::icon; }

EntryResult container_argument(const CommandCall& call) {
  return entry_that(call, holds_items, "holds no items");
}

nlohmann::json rid_and_id(const MenuEntry& entry) { return nlohmann::json::array({entry.rid, entry.id}); }

CommandAnswer new_entry(const CommandCall& call) {
  auto kind_name = text_argument(call, "kind");
  if (!kind_name) return std::unexpected(kind_name.error());
  auto kind = menu_kind_named(*kind_name);
  if (!kind) {
    return std::unexpected(invalid_argument_text(
        call, "kind",
        "unknown kind `" + *kind_name + "`; one of menu, submenu, normal, check, icon, predefined"));
  }
  const nlohmann::json* options = optional_argument(call, "options");
  MenuFactory factory(page_resources(call));
  auto entry = factory.make(*kind, options ? *options : nlohmann::json());
  if (!entry) return std::unexpected(invalid_argument_text(call, "options", entry.error()));
  factory.register_made();
  return rid_and_id(**entry);
}

CommandAnswer create_default(const CommandCall& call) {
  MenuFactory factory(page_resources(call));
  auto menu = factory.default_menu();
  factory.register_made();
  return rid_and_id(*menu);
}

enum class Where { front, back, at_position };

CommandAnswer insert_items(const CommandCall& call, Where where) {
  auto container = container_argument(call);
  if (!container) return std::unexpected(container.error());
  auto& children = (*container)->children;
  std::size_t position = where == Where::front ? 0 : children.size();
  if (where == Where::at_position) {
    auto at = whole_number_argument(call, "position", children.size());
    if (!at) return std::unexpected(at.error());
    position = *at;
  }
  auto specs = any_argument(call, "items");
  if (!specs) return std::unexpected(specs.error());
  MenuFactory factory(page_resources(call));
  auto items = factory.items(*specs);
  if (!items) return std::unexpected(invalid_argument_text(call, "items", items.error()));
  if (auto fits = check_can_hold(**container, *items); !fits) return std::unexpected(fits.error());
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), items->begin(), items->end());
  show_inserted(**container, position, items->size());
  factory.register_made();
  return nullptr;
}

void take_out(MenuEntry& container, std::size_t position) {
  container.children.erase(container.children.begin() + static_cast<std::ptrdiff_t>(position));
  show_removed(container, position);
}

CommandAnswer remove(const CommandCall& call) {
  auto container = container_argument(call);
  if (!container) return std::unexpected(container.error());
  auto spec = any_argument(call, "item");
  if (!spec) return std::unexpected(spec.error());
  auto item = MenuFactory(page_resources(call)).existing(*spec);
  if (!item) return std::unexpected(invalid_argument_text(call, "item", item.error()));
  auto& children = (*container)->children;
  auto found = std::ranges::find(children, *item);
  if (found == children.end()) {
    return std::unexpected(describe(**item) + " is not in " + describe(**container));
  }
  take_out(**container, static_cast<std::size_t>(found - children.begin()));
  return nullptr;
}

CommandAnswer remove_at(const CommandCall& call) {
  auto container = container_argument(call);
  if (!container) return std::unexpected(container.error());
  const auto& children = (*container)->children;
  if (children.empty()) return std::unexpected(describe(**container) + " holds no items");
  auto position = whole_number_argument(call, "position", children.size() - 1);
  if (!position) return std::unexpected(position.error());
  const auto handle = handle_of(children[*position], page_resources(call));
  take_out(**container, *position);
  return handle;
}

CommandAnswer items(const CommandCall& call) {
  auto container = container_argument(call);
  if (!container) return std::unexpected(container.error());
  auto handles = nlohmann::json::array();
  for (const auto& child : (*container)->children) handles.push_back(handle_of(child, page_resources(call)));
  return handles;
}

CommandAnswer get(const CommandCall& call) {
  auto container = container_argument(call);
  if (!container) return std::unexpected(container.error());
  auto id = text_argument(call, "id");
  if (!id) return std::unexpected(id.error());
  auto found = find_by_id(**container, *id);
  if (!found) return nullptr;
  return handle_of(found, page_resources(call));
}

// A query of one field of an entry that can have it.
template <class Field>
CommandAnswer read_field(const CommandCall& call, bool (*can)(const MenuEntry&), const char* cannot,
                         Field field) {
  auto entry = entry_that(call, can, cannot);
  if (!entry) return std::unexpected(entry.error());
  return (**entry).*field;
}

// A change of one field of an entry, which its widgets then show; `read` gives the new value.
template <class Read, class Value>
CommandAnswer change_field(const CommandCall& call, bool (*can)(const MenuEntry&), const char* cannot,
                           Read read, Value MenuEntry::*field) {
  auto entry = entry_that(call, can, cannot);
  if (!entry) return std::unexpected(entry.error());
  auto value = read();
  if (!value) return std::unexpected(value.error());
  (**entry).*field = std::move(*value);
  refresh_widgets(**entry);
  return nullptr;
}

constexpr const char* NO_TEXT = "has no text";
constexpr const char* NOT_ENABLED = "cannot be enabled or disabled";
constexpr const char* NOT_CHECKED = "cannot be checked";

// Null takes the accelerator away.
std::expected<std::optional<Accelerator>, std::string> accelerator_argument(const CommandCall& call) {
  auto text = optional_text_argument(call, "accelerator");
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  auto parsed = parse_accelerator(**text);
  if (!parsed) return std::unexpected(parsed.error());
  return *parsed;
}

// Null takes the icon away.
std::expected<std::shared_ptr<ImageResource>, std::string> icon_argument(const CommandCall& call) {
  if (!optional_argument(call, "icon")) return nullptr;
  auto rid = resource_id_argument(call, "icon");
  if (!rid) return std::unexpected(rid.error());
  auto image = page_resources(call).find_as<ImageResource>(*rid, "an image");
  if (!image) return image;
  return fitted_within(*image, MAX_ICON_SIDE);
}

// The window named by `window`, which must be the calling page's own: a menu shown in
// another window would send that window's pages events they cannot tell from their own,
// and its shortcuts would take keys from them.
std::expected<std::shared_ptr<WindowState>, std::string> own_window_argument(const CommandCall& call) {
  auto window = target_window(call, "window", "window");
  if (window && *window != WindowAccess::state(call.window)) {
    return std::unexpected("a page may show menus only in its own window, not in `" + (*window)->label + "`");
  }
  return window;
}

CommandAnswer set_as_window_menu(const CommandCall& call) {
  auto menu = entry_that(call, is_menu, "is not a menu");
  if (!menu) return std::unexpected(menu.error());
  auto window = own_window_argument(call);
  if (!window) return std::unexpected(window.error());
  if (auto shown = set_window_menu(HandleAccess::state(call.app), **window, *menu); !shown) {
    return std::unexpected(shown.error());
  }
  return nullptr;
}

std::expected<std::optional<MenuPoint>, std::string> point_argument(const CommandCall& call) {
  const nlohmann::json* at = optional_argument(call, "at");
  if (!at) return std::nullopt;
  auto coordinate = [at](const char* key) -> const nlohmann::json* {
    if (!at->is_object()) return nullptr;
    auto found = at->find(key);
    return found != at->end() && found->is_number() ? &*found : nullptr;
  };
  const auto* x = coordinate("x");
  const auto* y = coordinate("y");
  if (!x || !y) {
    return std::unexpected(invalid_argument_text(call, "at", "expected an object {x, y} of numbers"));
  }
  return MenuPoint{x->get<double>(), y->get<double>()};
}

CommandAnswer popup(const CommandCall& call) {
  auto menu = entry_that(call, is_menu, "is not a menu");
  if (!menu) return std::unexpected(menu.error());
  auto window = own_window_argument(call);
  if (!window) return std::unexpected(window.error());
  auto at = point_argument(call);
  if (!at) return std::unexpected(at.error());
  if (auto shown = popup_menu(HandleAccess::state(call.app), **window, *menu, *at); !shown) {
    return std::unexpected(shown.error());
  }
  return nullptr;
}

}  // namespace

void run_menu_command(std::string_view command, CommandCall& call) {
  CommandAnswer answer = std::unexpected("Command " + call.command + " not found");
  if (command == "new") answer = new_entry(call);
  if (command == "create_default") answer = create_default(call);
  if (command == "append") answer = insert_items(call, Where::back);
  if (command == "prepend") answer = insert_items(call, Where::front);
  if (command == "insert") answer = insert_items(call, Where::at_position);
  if (command == "remove") answer = remove(call);
  if (command == "remove_at") answer = remove_at(call);
  if (command == "items") answer = items(call);
  if (command == "get") answer = get(call);
  if (command == "text") answer = read_field(call, has_text, NO_TEXT, &MenuEntry::text);
  if (command == "set_text") {
    answer = change_field(
        call, has_text, NO_TEXT, [&] { return text_argument(call, "text"); }, &MenuEntry::text);
  }
  if (command == "is_enabled") answer = read_field(call, is_item, NOT_ENABLED, &MenuEntry::enabled);
  if (command == "set_enabled") {
    answer = change_field(
        call, is_item, NOT_ENABLED, [&] { return bool_argument(call, "enabled"); }, &MenuEntry::enabled);
  }
  if (command == "is_checked") answer = read_field(call, is_check, NOT_CHECKED, &MenuEntry::checked);
  if (command == "set_checked") {
    answer = change_field(
        call, is_check, NOT_CHECKED, [&] { return bool_argument(call, "checked"); }, &MenuEntry::checked);
  }
  if (command == "set_accelerator") {
    answer = change_field(
        call, takes_accelerator, "takes no accelerator", [&] { return accelerator_argument(call); },
        &MenuEntry::accelerator);
  }
  if (command == "set_icon") {
    answer = change_field(
        call, is_icon, "takes no icon", [&] { return icon_argument(call); }, &MenuEntry::icon);
  }
  if (command == "set_as_window_menu") answer = set_as_window_menu(call);
  if (command == "popup") answer = popup(call);
  if (command == "set_as_app_menu" || command == "set_as_help_menu_for_nsapp" ||
      command == "set_as_windows_menu_for_nsapp") {
    answer = not_available_on_linux(command);
  }
  call.responder.respond(std::move(answer));
}

}  // namespace casement::detail
