// The GTK widgets of menus: made from the entries of menu_model.hpp and kept
// in step with them. A window may show one menu as its menu bar, above its
// webview, and any menu as a popup. GUI thread only.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app_state.hpp"
#include "plugins/menu_model.hpp"

namespace casement::detail {

// What the pages of the menu's window hear when an item is chosen: {"id": ITEM_ID}.
inline constexpr const char* MENU_EVENT = "casement://menu-event";

// After a change of the entry's text, enabled state, check mark, accelerator or icon.
void refresh_widgets(MenuEntry& entry);
// After `count` children were inserted into `container` at `position`.
void show_inserted(MenuEntry& container, std::size_t position, std::size_t count);
// After the child at `position` was taken out of `container`.
void show_removed(MenuEntry& container, std::size_t position);

// Takes the window's menu bar away, if it has one.
void remove_window_menu(WindowState& window);
// Shows `menu` as the window's menu bar, in place of the one it had.
[[nodiscard]] std::expected<void, std::string> set_window_menu(AppState& app, WindowState& window,
                                                               const std::shared_ptr<MenuEntry>& menu);

// A point in the webview, in the page's coordinates.
struct MenuPoint {
  double x = 0;
  double y = 0;
};

// Opens `menu` as a popup at `at`, or at the pointer.
[[nodiscard]] std::expected<void, std::string> popup_menu(AppState& app, WindowState& window,
                                                          const std::shared_ptr<MenuEntry>& menu,
                                                          std::optional<MenuPoint> at);

}  // namespace casement::detail
