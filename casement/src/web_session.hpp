// Which website data a window's pages share: the web contexts and the first load of a window.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "gobject_ptr.hpp"

namespace casement::detail {

struct AppState;
struct WindowState;

// Gives the context the framework's schemes and the options' configuration.
GObjectPtr<WebKitWebContext> new_web_context(AppState& app, GObjectPtr<WebKitWebContext> web_context);

// Before the first window: forgets the shared session's service workers once, the
// first time it is used with sessions kept apart (see web_session.cpp).
void forget_workers_of_earlier_sessions(AppState& app);

// GUI thread: the web context for a window of this label.
WebKitWebContext* web_context_for(AppState& app, const std::string& label);

// GUI thread: loads the window's first address, in a window with web state of
// its own once the shared session's cookies are there too.
void load_first_page(AppState& app, const std::shared_ptr<WindowState>& window, std::string address);

// GUI thread: everything the windows without calls hold, the copies of the shared cookies
// among it, goes too when the shared session's data is cleared.
void clear_separate_web_state(AppState& app);

}  // namespace casement::detail
