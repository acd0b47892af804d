#include "plugins/menu_accelerator.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace casement::detail {

namespace {

struct Name {
  std::string_view written;  // lower case
  std::string_view gtk;
};

// "Cmd" is the Super key on Linux, and "CmdOrCtrl" is Control.
constexpr std::array MODIFIERS{
    Name{"cmdorctrl", "<Control>"}, Name{"commandorcontrol", "<Control>"},
    Name{"ctrl", "<Control>"},      Name{"control", "<Control>"},
    Name{"shift", "<Shift>"},       Name{"alt", "<Alt>"},
    Name{"option", "<Alt>"},        Name{"super", "<Super>"},
    Name{"cmd", "<Super>"},         Name{"command", "<Super>"},
    Name{"meta", "<Meta>"},
};

// Keys whose written name is not GTK's; any other name goes to GTK as it is.
constexpr std::array KEYS{
    Name{"plus", "plus"},
    Name{"space", "space"},
    Name{"tab", "Tab"},
    Name{"backspace", "BackSpace"},
    Name{"delete", "Delete"},
    Name{"del", "Delete"},
    Name{"insert", "Insert"},
    Name{"enter", "Return"},
    Name{"return", "Return"},
    Name{"escape", "Escape"},
    Name{"esc", "Escape"},
    Name{"up", "Up"},
    Name{"down", "Down"},
    Name{"left", "Left"},
    Name{"right", "Right"},
    Name{"arrowup", "Up"},
    Name{"arrowdown", "Down"},
    Name{"arrowleft", "Left"},
    Name{"arrowright", "Right"},
    Name{"home", "Home"},
    Name{"end", "End"},
    Name{"pageup", "Page_Up"},
    Name{"pagedown", "Page_Down"},
    Name{"=", "equal"},
    Name{"-", "minus"},
    Name{",", "comma"},
    Name{".", "period"},
    Name{"/", "slash"},
    Name{";", "semicolon"},
    Name{"'", "apostrophe"},
    Name{"[", "bracketleft"},
    Name{"]", "bracketright"},
    Name{"\\", "backslash"},
    Name{"`", "grave"},
};

std::string lower(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  return lowered;
}

const Name* find_name(const auto& table, std::string_view written) {
  const std::string key = lower(written);
  auto found = std::ranges::find(table, key, &Name::written);
  return found == table.end() ? nullptr : &*found;
}

std::vector<std::string_view> split_on_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto plus = text.find('+');
    parts.push_back(text.substr(0, plus));
    if (plus == std::string_view::npos) return parts;
    text.remove_prefix(plus + 1);
  }
}

std::string invalid(std::string_view accelerator, std::string_view why) {
  return "invalid accelerator `" + std::string(accelerator) + "`: " + std::string(why);
}

}  // namespace

std::expected<std::string, std::string> gtk_accelerator_text(std::string_view accelerator) {
  if (accelerator.starts_with('<')) return std::string(accelerator);
  const auto parts = split_on_plus(accelerator);
  std::string text;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const Name* modifier = find_name(MODIFIERS, parts[i]);
    if (!modifier)
      return std::unexpected(invalid(accelerator, "unknown modifier `" + std::string(parts[i]) + "`"));
    text += modifier->gtk;
  }
  const std::string_view key = parts.back();
  if (key.empty()) return std::unexpected(invalid(accelerator, "no key"));
  if (find_name(MODIFIERS, key)) return std::unexpected(invalid(accelerator, "no key after the modifiers"));
  if (const Name* named = find_name(KEYS, key)) {
    text += named->gtk;
  } else if (key.size() == 1) {
    text += lower(key);
  } else {
    text += key;
  }
  return text;
}

std::expected<Accelerator, std::string> parse_accelerator(std::string_view accelerator) {
  auto text = gtk_accelerator_text(accelerator);
  if (!text) return std::unexpected(text.error());
  Accelerator parsed;
  gtk_accelerator_parse(text->c_str(), &parsed.key, &parsed.modifiers);
  if (parsed.key == 0 || !gtk_accelerator_valid(parsed.key, parsed.modifiers)) {
    return std::unexpected(invalid(accelerator, "not a key that GTK can use as a shortcut"));
  }
  return parsed;
}

}  // namespace casement::detail
