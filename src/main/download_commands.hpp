// The commands of downloads, the shell update and catalogue programs.
#pragma once

#include "support/command_table.hpp"

namespace kivor {

CommandAnswer run_kivor_update_begin(CommandCall& call);
CommandAnswer run_kivor_update_chunk(CommandCall& call);
CommandAnswer run_kivor_update_install(CommandCall& call);
CommandAnswer run_kivor_solvak_begin(CommandCall& call);
CommandAnswer run_kivor_solvak_chunk(CommandCall& call);
CommandAnswer run_kivor_solvak_cancel(CommandCall& call);
// Takes the download at once, installs it in a task and answers from there.
void start_kivor_solvak_install(CommandCall call);
TaskAnswer run_kivor_solvak_installed(CommandCall& call);
CommandAnswer run_kivor_solvak_launch(CommandCall& call);

}  // namespace kivor
