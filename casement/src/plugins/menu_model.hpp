// Menus and their items as pages hold them: the state of each entry lives
// here; the GTK widgets made from it (menu_widgets.hpp) follow it.
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "plugins/image_data.hpp"
#include "plugins/menu_accelerator.hpp"
#include "plugins/resource_table.hpp"

namespace casement::detail {

enum class MenuKind { menu, submenu, normal, check, icon, predefined };

// An item keeps its icon no larger than this, whatever the page gave: it shows it at 16
// pixels, and the page's image may be closed while the item keeps the icon.
inline constexpr int MAX_ICON_SIDE = 64;

// The items whose work the framework does itself.
enum class PredefinedItem {
  separator,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  minimize,
  maximize,
  fullscreen,
  close_window,
  quit,
};

struct MenuEntry : Resource {
  MenuKind kind = MenuKind::normal;
  std::string id;  // the page's name for it, or one made up
  ResourceId rid = 0;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<ImageResource> icon;
  PredefinedItem predefined = PredefinedItem::separator;
  std::vector<std::shared_ptr<MenuEntry>> children;  // of a menu or a submenu

  // The widgets made from this entry that are alive; each holds the entry in turn.
  std::vector<GtkWidget*> widgets;
};

[[nodiscard]] std::optional<MenuKind> menu_kind_named(std::string_view name);
[[nodiscard]] std::string menu_kind_name(MenuKind kind);
// "the check item `bold`", for error texts.
[[nodiscard]] std::string describe(const MenuEntry& entry);

// Refuses an entry that is not of the kind named (the page's own check of what it holds).
[[nodiscard]] std::expected<void, std::string> expect_kind(const MenuEntry& entry,
                                                           std::string_view kind_name);

// What an entry can do.
[[nodiscard]] bool holds_items(const MenuEntry& entry);
[[nodiscard]] bool has_text(const MenuEntry& entry);
[[nodiscard]] bool takes_accelerator(const MenuEntry& entry);
// The shortcut a predefined item shows; the page does not change it.
[[nodiscard]] std::optional<Accelerator> predefined_accelerator(PredefinedItem item);

// Makes entries and registers them in the resource table only when the whole request is sound.
class MenuFactory {
 public:
  explicit MenuFactory(PageResources resources) : resources_(resources) {}

  // An entry of `kind` from `options` (an object, or null for the defaults): id, text, enabled,
  // checked, accelerator, icon (an image rid), item (the predefined item's name), items.
  [[nodiscard]] std::expected<std::shared_ptr<MenuEntry>, std::string> make(MenuKind kind,
                                                                            const nlohmann::json& options);
  // Items as pages name them: a resource id, a [rid, kind] pair, an object with a `rid`, or an
  // object of options with a `kind` for a new item.
  [[nodiscard]] std::expected<std::vector<std::shared_ptr<MenuEntry>>, std::string> items(
      const nlohmann::json& specs);
  // An item that exists already, named as for items().
  [[nodiscard]] std::expected<std::shared_ptr<MenuEntry>, std::string> existing(
      const nlohmann::json& spec) const;
  // Edit, Window and File menus with the usual predefined items.
  [[nodiscard]] std::shared_ptr<MenuEntry> default_menu();
  // Gives every entry made so far its resource id.
  void register_made();

 private:
  std::expected<std::shared_ptr<MenuEntry>, std::string> item(const nlohmann::json& spec);
  std::shared_ptr<MenuEntry> predefined(PredefinedItem item);
  std::shared_ptr<MenuEntry> container(MenuKind kind, std::string text,
                                       std::vector<std::shared_ptr<MenuEntry>> children);
  std::shared_ptr<MenuEntry> fresh(MenuKind kind);

  PageResources resources_;
  std::vector<std::shared_ptr<MenuEntry>> made_;
};

// Refuses items that cannot go into `container`: a menu, or one that holds the container itself.
[[nodiscard]] std::expected<void, std::string> check_can_hold(
    const MenuEntry& container, const std::vector<std::shared_ptr<MenuEntry>>& items);
// {"rid": .., "id": .., "kind": ..}; an entry that the page has closed is registered again.
[[nodiscard]] nlohmann::json handle_of(const std::shared_ptr<MenuEntry>& entry,
                                       const PageResources& resources);
// The first entry with that id, depth first, below `container`.
[[nodiscard]] std::shared_ptr<MenuEntry> find_by_id(const MenuEntry& container, std::string_view id);

}  // namespace casement::detail
