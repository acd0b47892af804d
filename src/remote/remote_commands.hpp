// The remote-desktop engine commands.
#pragma once

#include "support/command_table.hpp"

namespace kivor {

CommandAnswer run_kivor_rd_info(CommandCall& call);
CommandAnswer run_kivor_rd_start(CommandCall& call);
CommandAnswer run_kivor_rd_set_password(CommandCall& call);
CommandAnswer run_kivor_rd_new_password(CommandCall& call);

}  // namespace kivor
