// The webview plugin. Every window holds one webview, labelled as its window;
// the optional `label` argument names it, else the calling webview. Its area
// is given inside its window's client area, in physical pixels.
#include "plugins/plugins.hpp"
#include "plugins/window_shared.hpp"

namespace casement::detail {

namespace {

// Before the window is first laid out the webview has no area of its own yet;
// it will fill the window.
GdkRectangle webview_area(const WindowState& w) {
  GdkRectangle area{};
  if (gtk_widget_get_mapped(GTK_WIDGET(w.webview))) {
    gtk_widget_get_allocation(GTK_WIDGET(w.webview), &area);
  } else {
    gtk_window_get_size(w.window, &area.width, &area.height);
  }
  return area;
}

CommandAnswer all_webviews(const CommandCall& call) {
  nlohmann::json webviews = nlohmann::json::array();
  for (const Window& window : call.app.windows()) {
    webviews.push_back({{"label", window.label()}, {"windowLabel", window.label()}});
  }
  return webviews;
}

// The inspector is there only for webviews whose settings enable developer extras.
CommandAnswer toggle_devtools(const WindowState& w) {
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(w.webview))) {
    return std::unexpected("the developer tools are not enabled in this webview");
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.webview);
  // The inspector has a view of its own only while it is open.
  webkit_web_inspector_get_web_view(inspector) ? webkit_web_inspector_close(inspector)
                                               : webkit_web_inspector_show(inspector);
  return nullptr;
}

CommandAnswer answer(std::string_view command, const CommandCall& call) {
  if (command == "get_all_webviews") return all_webviews(call);
  const bool known =
      command == "webview_position" || command == "webview_size" || command == "internal_toggle_devtools";
  if (!known) return std::unexpected("Command " + call.command + " not found");
  auto webview = target_window(call, "label", "webview");
  if (!webview) return std::unexpected(webview.error());
  const WindowState& w = **webview;
  if (command == "webview_position") return physical_position(webview_area(w), scale_of(w));
  if (command == "webview_size") return physical_size(webview_area(w), scale_of(w));
  return toggle_devtools(w);
}

}  // namespace

void run_webview_command(std::string_view command, CommandCall& call) {
  call.responder.respond(answer(command, call));
}

}  // namespace casement::detail
