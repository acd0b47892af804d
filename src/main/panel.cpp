#include "main/panel.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "casement/url.hpp"
#include "kivor/settings.hpp"
#include "support/text.hpp"

namespace kivor {

std::string choose_panel_url(std::optional<std::string_view> first_argument) {
  if (!first_argument || !is_valid_utf8(*first_argument)) return std::string(DEFAULT_PANEL_URL);
  auto given = casement::Url::parse(*first_argument);
  auto panel = casement::Url::parse(DEFAULT_PANEL_URL);
  if (!given || !panel) return std::string(DEFAULT_PANEL_URL);
  const bool accepted = given->scheme() == "https" && given->has_host() && given->host() == panel->host();
  return accepted ? std::string(*first_argument) : std::string(DEFAULT_PANEL_URL);
}

namespace {

// A locale variable, trimmed; none when unset or not UTF-8.
std::optional<std::string_view> locale_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return trim_unicode_space(value);
}

std::optional<std::string_view> first_non_empty_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = locale_variable(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

// The first entry of LANGUAGE that is not empty after trimming.
std::optional<std::string_view> first_language_entry() {
  auto languages = locale_variable("LANGUAGE");
  if (!languages) return std::nullopt;
  std::string_view rest = *languages;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    auto entry = trim_unicode_space(rest.substr(0, colon));
    if (!entry.empty()) return entry;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string pick_window_title() {
  auto locale = first_non_empty_locale();
  if (!locale) return std::string(TITLE_ENGLISH);
  if (*locale == "C" || *locale == "POSIX" || locale->starts_with("C.")) return std::string(TITLE_ENGLISH);
  if (auto language = first_language_entry()) locale = language;
  return std::string(is_persian_locale(*locale) ? TITLE_PERSIAN : TITLE_ENGLISH);
}

bool is_persian_locale(std::string_view locale) {
  const auto trimmed = is_valid_utf8(locale) ? trim_unicode_space(locale) : locale;
  if (trimmed.empty()) return false;
  const std::string language = ascii_lower(before_first_of(trimmed, "-.@_"));
  constexpr std::array<std::string_view, 5> persian = {"fa", "fas", "per", "pes", "prs"};
  return std::find(persian.begin(), persian.end(), language) != persian.end();
}

}  // namespace kivor
