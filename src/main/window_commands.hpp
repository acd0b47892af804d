// The window, gate and app-window commands.
#pragma once

#include "support/command_table.hpp"

namespace kivor {

CommandAnswer run_kivor_window_ctl(CommandCall& call);
// Brings an open window with the same label forward instead.
CommandAnswer run_kivor_open_window(CommandCall& call);
CommandAnswer run_kivor_open_app_window(CommandCall& call);
// Does the same as run_kivor_gate_show.
CommandAnswer run_kivor_gate_open(CommandCall& call);
CommandAnswer run_kivor_gate_show(CommandCall& call);
// Checks the calling page; changes no window.
CommandAnswer run_kivor_app_ready(CommandCall& call);

}  // namespace kivor
