// What a page holds lives as long as its document.
#include "app_state.hpp"
#include "plugins/menu_widgets.hpp"

namespace casement::detail {

void AppState::begin_document(WindowState& window) {
  assert_gui_thread(*gui, "begin_document");
  ++window.document;
  window.listened_events.clear();
  resources.page_changed(window.page());
  remove_window_menu(window);
}

}  // namespace casement::detail
