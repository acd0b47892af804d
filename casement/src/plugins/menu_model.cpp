#include "plugins/menu_model.hpp"

#include <algorithm>
#include <array>

namespace casement::detail {

namespace {

struct KindName {
  MenuKind kind;
  std::string_view name;
};

constexpr std::array KIND_NAMES{
    KindName{MenuKind::menu, "menu"},     KindName{MenuKind::submenu, "submenu"},
    KindName{MenuKind::normal, "normal"}, KindName{MenuKind::check, "check"},
    KindName{MenuKind::icon, "icon"},     KindName{MenuKind::predefined, "predefined"},
};

struct Predefined {
  PredefinedItem item;
  std::string_view name;
  std::string_view text;
  std::string_view accelerator;  // shown only: the page handles these keys itself
};

constexpr std::array PREDEFINED{
    Predefined{PredefinedItem::separator, "separator", "", ""},
    Predefined{PredefinedItem::undo, "undo", "Undo", "Ctrl+Z"},
    Predefined{PredefinedItem::redo, "redo", "Redo", "Ctrl+Shift+Z"},
    Predefined{PredefinedItem::cut, "cut", "Cut", "Ctrl+X"},
    Predefined{PredefinedItem::copy, "copy", "Copy", "Ctrl+C"},
    Predefined{PredefinedItem::paste, "paste", "Paste", "Ctrl+V"},
    Predefined{PredefinedItem::select_all, "select_all", "Select All", "Ctrl+A"},
    Predefined{PredefinedItem::minimize, "minimize", "Minimize", ""},
    Predefined{PredefinedItem::maximize, "maximize", "Maximize", ""},
    Predefined{PredefinedItem::fullscreen, "fullscreen", "Toggle Full Screen", ""},
    Predefined{PredefinedItem::close_window, "close_window", "Close Window", ""},
    Predefined{PredefinedItem::quit, "quit", "Quit", ""},
};

const Predefined& predefined_entry(PredefinedItem item) {
  return *std::ranges::find(PREDEFINED, item, &Predefined::item);
}

std::string in_backticks(std::string_view text) { return "`" + std::string(text) + "`"; }

// Unique for the life of the process: "check-12".
std::string generated_id(MenuKind kind) {
  static std::uint64_t made = 0;  // GUI thread only
  return menu_kind_name(kind) + "-" + std::to_string(++made);
}

// The options object of an entry; absent and null keys are none.
class Options {
 public:
  explicit Options(const nlohmann::json& object) : object_(object) {}

  const nlohmann::json* find(const char* key) const {
    if (!object_.is_object()) return nullptr;
    auto found = object_.find(key);
    return found == object_.end() || found->is_null() ? nullptr : &*found;
  }
  std::expected<std::optional<std::string>, std::string> text(const char* key) const {
    const nlohmann::json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) return std::unexpected(in_backticks(key) + " expected a string");
    return value->get<std::string>();
  }
  std::expected<std::optional<bool>, std::string> flag(const char* key) const {
    const nlohmann::json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) return std::unexpected(in_backticks(key) + " expected a boolean");
    return value->get<bool>();
  }
  std::expected<std::optional<ResourceId>, std::string> rid(const char* key) const {
    const nlohmann::json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_number_unsigned() || value->get<std::uint64_t>() > UINT32_MAX) {
      return std::unexpected(in_backticks(key) + " expected a resource id");
    }
    return static_cast<ResourceId>(value->get<std::uint64_t>());
  }

 private:
  const nlohmann::json& object_;
};

bool holds(const MenuEntry& tree, const MenuEntry& target) {
  return std::ranges::any_of(
      tree.children, [&](const auto& child) { return child.get() == &target || holds(*child, target); });
}

}  // namespace

std::optional<MenuKind> menu_kind_named(std::string_view name) {
  auto found = std::ranges::find(KIND_NAMES, name, &KindName::name);
  if (found == KIND_NAMES.end()) return std::nullopt;
  return found->kind;
}

std::string menu_kind_name(MenuKind kind) {
  return std::string(std::ranges::find(KIND_NAMES, kind, &KindName::kind)->name);
}

std::string describe(const MenuEntry& entry) {
  switch (entry.kind) {
    case MenuKind::menu:
      return "the menu " + in_backticks(entry.id);
    case MenuKind::submenu:
      return "the submenu " + in_backticks(entry.id);
    case MenuKind::normal:
      return "the item " + in_backticks(entry.id);
    case MenuKind::check:
      return "the check item " + in_backticks(entry.id);
    case MenuKind::icon:
      return "the icon item " + in_backticks(entry.id);
    case MenuKind::predefined:
      return "the " + std::string(predefined_entry(entry.predefined).name) + " item " +
             in_backticks(entry.id);
  }
  return in_backticks(entry.id);
}

std::expected<void, std::string> expect_kind(const MenuEntry& entry, std::string_view kind_name) {
  if (kind_name == menu_kind_name(entry.kind)) return {};
  return std::unexpected(describe(entry) + " is of kind " + in_backticks(menu_kind_name(entry.kind)) +
                         ", not " + in_backticks(kind_name));
}

bool holds_items(const MenuEntry& entry) {
  return entry.kind == MenuKind::menu || entry.kind == MenuKind::submenu;
}

bool has_text(const MenuEntry& entry) {
  return entry.kind != MenuKind::menu &&
         !(entry.kind == MenuKind::predefined && entry.predefined == PredefinedItem::separator);
}

bool takes_accelerator(const MenuEntry& entry) {
  return entry.kind == MenuKind::normal || entry.kind == MenuKind::check || entry.kind == MenuKind::icon;
}

std::optional<Accelerator> predefined_accelerator(PredefinedItem item) {
  const auto& entry = predefined_entry(item);
  if (entry.accelerator.empty()) return std::nullopt;
  auto parsed = parse_accelerator(entry.accelerator);
  return parsed ? std::optional(*parsed) : std::nullopt;
}

std::shared_ptr<MenuEntry> MenuFactory::fresh(MenuKind kind) {
  auto entry = std::make_shared<MenuEntry>();
  entry->kind = kind;
  entry->id = generated_id(kind);
  made_.push_back(entry);
  return entry;
}

std::expected<std::shared_ptr<MenuEntry>, std::string> MenuFactory::make(MenuKind kind,
                                                                         const nlohmann::json& options_json) {
  if (!options_json.is_null() && !options_json.is_object()) {
    return std::unexpected("expected an object of options");
  }
  const Options options(options_json);
  auto entry = fresh(kind);
  auto id = options.text("id");
  if (!id) return std::unexpected(id.error());
  if (*id) entry->id = **id;

  if (kind == MenuKind::predefined) {
    auto name = options.text("item");
    if (!name) return std::unexpected(name.error());
    if (!*name) return std::unexpected("`item` names the predefined item, such as \"copy\" or \"separator\"");
    auto found = std::ranges::find(PREDEFINED, **name, &Predefined::name);
    if (found == PREDEFINED.end()) return std::unexpected("unknown predefined item " + in_backticks(**name));
    entry->predefined = found->item;
    entry->text = found->text;
  }
  if (has_text(*entry)) {
    auto text = options.text("text");
    if (!text) return std::unexpected(text.error());
    if (*text) entry->text = **text;
  }
  auto enabled = options.flag("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  entry->enabled = enabled->value_or(true);
  if (kind == MenuKind::check) {
    auto checked = options.flag("checked");
    if (!checked) return std::unexpected(checked.error());
    entry->checked = checked->value_or(false);
  }
  if (takes_accelerator(*entry)) {
    auto accelerator = options.text("accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    if (*accelerator) {
      auto parsed = parse_accelerator(**accelerator);
      if (!parsed) return std::unexpected(parsed.error());
      entry->accelerator = *parsed;
    }
  }
  if (kind == MenuKind::icon) {
    auto icon = options.rid("icon");
    if (!icon) return std::unexpected(icon.error());
    if (*icon) {
      auto image = resources_.find_as<ImageResource>(**icon, "an image");
      if (!image) return std::unexpected(image.error());
      entry->icon = fitted_within(*image, MAX_ICON_SIDE);
    }
  }
  if (holds_items(*entry)) {
    if (const nlohmann::json* specs = options.find("items")) {
      auto children = items(*specs);
      if (!children) return std::unexpected("`items`: " + children.error());
      if (auto fits = check_can_hold(*entry, *children); !fits) return std::unexpected(fits.error());
      entry->children = std::move(*children);
    }
  }
  return entry;
}

std::expected<std::vector<std::shared_ptr<MenuEntry>>, std::string> MenuFactory::items(
    const nlohmann::json& specs) {
  if (!specs.is_array()) return std::unexpected("expected an array of items");
  std::vector<std::shared_ptr<MenuEntry>> found;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    auto entry = item(specs[i]);
    if (!entry) return std::unexpected("item " + std::to_string(i + 1) + ": " + entry.error());
    found.push_back(std::move(*entry));
  }
  return found;
}

std::expected<std::shared_ptr<MenuEntry>, std::string> MenuFactory::item(const nlohmann::json& spec) {
  if (!spec.is_object() || spec.contains("rid")) return existing(spec);
  const nlohmann::json* kind_name = Options(spec).find("kind");
  if (!kind_name || !kind_name->is_string()) return std::unexpected("a new item needs its `kind`");
  auto kind = menu_kind_named(kind_name->get<std::string>());
  if (!kind) return std::unexpected("unknown kind " + in_backticks(kind_name->get<std::string>()));
  return make(*kind, spec);
}

std::expected<std::shared_ptr<MenuEntry>, std::string> MenuFactory::existing(
    const nlohmann::json& spec) const {
  const nlohmann::json* rid = &spec;
  const nlohmann::json* kind = nullptr;
  if (spec.is_array() && spec.size() == 2) {
    rid = &spec[0];
    kind = &spec[1];
  } else if (spec.is_object()) {
    rid = Options(spec).find("rid");
    kind = Options(spec).find("kind");
  }
  if (!rid || !rid->is_number_unsigned() || rid->get<std::uint64_t>() > UINT32_MAX ||
      (kind && !kind->is_string())) {
    return std::unexpected("expected a resource id, a [rid, kind] pair or an object with a `rid`");
  }
  auto entry = resources_.find_as<MenuEntry>(static_cast<ResourceId>(rid->get<std::uint64_t>()),
                                             "a menu or a menu item");
  if (!entry) return entry;
  if (kind) {
    if (auto same = expect_kind(**entry, kind->get<std::string>()); !same)
      return std::unexpected(same.error());
  }
  return entry;
}

std::shared_ptr<MenuEntry> MenuFactory::predefined(PredefinedItem item) {
  auto entry = fresh(MenuKind::predefined);
  entry->predefined = item;
  entry->text = predefined_entry(item).text;
  return entry;
}

std::shared_ptr<MenuEntry> MenuFactory::container(MenuKind kind, std::string text,
                                                  std::vector<std::shared_ptr<MenuEntry>> children) {
  auto entry = fresh(kind);
  entry->text = std::move(text);
  entry->children = std::move(children);
  return entry;
}

std::shared_ptr<MenuEntry> MenuFactory::default_menu() {
  using enum PredefinedItem;
  auto items = [this](std::initializer_list<PredefinedItem> list) {
    std::vector<std::shared_ptr<MenuEntry>> entries;
    for (auto item : list) entries.push_back(predefined(item));
    return entries;
  };
  return container(
      MenuKind::menu, "",
      {
          container(MenuKind::submenu, "File", items({quit})),
          container(MenuKind::submenu, "Edit",
                    items({undo, redo, separator, cut, copy, paste, separator, select_all})),
          container(MenuKind::submenu, "Window", items({minimize, maximize, separator, close_window})),
      });
}

void MenuFactory::register_made() {
  for (auto& entry : made_) entry->rid = resources_.add(entry);
  made_.clear();
}

std::expected<void, std::string> check_can_hold(const MenuEntry& container,
                                                const std::vector<std::shared_ptr<MenuEntry>>& items) {
  for (const auto& item : items) {
    if (item->kind == MenuKind::menu) {
      return std::unexpected(describe(*item) + " cannot be an item of another menu; make it a submenu");
    }
    if (item.get() == &container) return std::unexpected(describe(*item) + " cannot go into itself");
    if (holds(*item, container)) {
      return std::unexpected(describe(*item) + " cannot go into " + describe(container) + ", which it holds");
    }
  }
  return {};
}

nlohmann::json handle_of(const std::shared_ptr<MenuEntry>& entry, const PageResources& resources) {
  if (resources.get<MenuEntry>(entry->rid) != entry) entry->rid = resources.add(entry);
  return {{"rid", entry->rid}, {"id", entry->id}, {"kind", menu_kind_name(entry->kind)}};
}

std::shared_ptr<MenuEntry> find_by_id(const MenuEntry& container, std::string_view id) {
  for (const auto& child : container.children) {
    if (child->id == id) return child;
    if (auto below = find_by_id(*child, id)) return below;
  }
  return nullptr;
}

}  // namespace casement::detail
