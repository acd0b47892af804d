// Events from native code or from pages to the pages that listen for them.
#include <nlohmann/json.hpp>

#include "app_state.hpp"
#include "casement/json_text.hpp"

namespace casement {

namespace detail {

namespace {

// The && makes the script do nothing on a page that lacks the internals object. The payload is
// pasted in unquoted, so it must already be JSON text: {"id":7} arrives as an object, not a
// string.
std::string dispatch_script(const std::string& event, const std::string& payload_json) {
  // JSON text is valid script, so both go in as they are.
  return "window.__CASEMENT_INTERNALS__&&window.__CASEMENT_INTERNALS__.dispatch(" + json_text(event) +
         "," + payload_json + ");";
}

}  // namespace

void AppState::deliver_event(const std::string& event, const std::string& payload_json,
                             const std::string* target_label) {
  assert_gui_thread(*gui, "deliver_event");
  // Shared pointers, so the window states outlive the lock, which is released before any script is
  // handed to WebKit.
  std::vector<std::shared_ptr<WindowState>> listening;
  {
    std::lock_guard lock(windows_mutex);
    for (auto& [label, window] : windows) {
      if (target_label && label != *target_label) continue;
      if (window->webview && window->listened_events.contains(event)) listening.push_back(window);
    }
  }
  if (listening.empty()) return;
  const std::string script = dispatch_script(event, payload_json);
  for (auto& window : listening) {
    // Holding the state does not keep its webview, which is null once the window has been
    // destroyed.
    if (!window->webview) continue;
    webkit_web_view_evaluate_javascript(window->webview, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace detail

void AppHandle::emit(std::string_view event, std::string payload_json) const {
  // The job owns copies of both texts because emit returns without waiting for delivery. Once the
  // dispatcher is closed, the event is dropped silently.
  state_->gui->post([state = state_, name = std::string(event), payload = std::move(payload_json)] {
    state->deliver_event(name, payload);
  });
}

void AppHandle::emit_to(std::string_view label, std::string_view event, std::string payload_json) const {
  // &target points at the job's own copy, which lives as long as the job runs.
  state_->gui->post([state = state_, target = std::string(label), name = std::string(event),
                     payload = std::move(payload_json)] { state->deliver_event(name, payload, &target); });
}

}  // namespace casement
