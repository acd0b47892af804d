// The panel the shell shows and the window title, chosen once at start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivor {

inline constexpr std::string_view TITLE_PERSIAN = "ورپل";
inline constexpr std::string_view TITLE_ENGLISH = "Vorpel";

// The first argument when it is https on the host of DEFAULT_PANEL_URL, unchanged; else DEFAULT_PANEL_URL.
std::string choose_panel_url(std::optional<std::string_view> first_argument);
// By LC_ALL, LC_MESSAGES, LANG and then LANGUAGE.
std::string pick_window_title();
bool is_persian_locale(std::string_view locale);

}  // namespace kivor
