// Keyboard shortcuts of menu items, written as pages write them ("CmdOrCtrl+Shift+K")
// or in GTK's own syntax ("<Control><Shift>k").
#pragma once

#include <gdk/gdk.h>

#include <expected>
#include <string>
#include <string_view>

namespace casement::detail {

struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// The text in GTK's syntax: modifiers joined by "+" before one key, names case-insensitive.
[[nodiscard]] std::expected<std::string, std::string> gtk_accelerator_text(std::string_view accelerator);
// The key and modifiers, refused when GTK does not know the key or cannot use it as a shortcut.
[[nodiscard]] std::expected<Accelerator, std::string> parse_accelerator(std::string_view accelerator);

}  // namespace casement::detail
