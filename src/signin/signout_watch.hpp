// The watch for a sign-out everywhere made by another program: this shell then
// drops its own web session and shows the panel URL again.
#pragma once

#include <string>

#include "casement/window.hpp"

namespace kivor {

// Clears the window's browsing data; a failure (one that hangs ends after a few
// seconds) is logged once and otherwise treated as done.
void clear_browsing_data(const casement::Window& window);

// Acts once on a signed-out marker newer than the one this process has accounted for.
// Whether the main window's webview still answers; false ends the watcher.
bool check_signed_out_elsewhere(const casement::Window& main_window, const std::string& panel_url);

// The watcher thread's body: a check every 1.5 s until the main window is gone.
void run_signout_watcher(casement::Window main_window, std::string panel_url);

// The main window's event handler: a check each time the window gains focus.
void on_main_window_event(const casement::Window& main_window, const std::string& panel_url,
                          casement::WindowEvent event);

}  // namespace kivor
