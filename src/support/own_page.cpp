#include "support/own_page.hpp"

#include "casement/url.hpp"
#include "kivor/settings.hpp"

namespace kivor {

bool is_own_page(const casement::Window& window) {
  auto panel = casement::Url::parse(DEFAULT_PANEL_URL);
  if (!panel) return false;
  auto address = window.url();
  if (!address) return false;
  auto page = casement::Url::parse(*address);
  if (!page || page->scheme() != "https" || !page->has_host() || page->host() != panel->host()) return false;
  return window.label() == MAIN_WINDOW_LABEL;
}

}  // namespace kivor
