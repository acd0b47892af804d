// The remote-desktop engine commands.
#pragma once

#include "support/command_table.hpp"

namespace kivor {

TaskAnswer run_kivor_rd_info(CommandCall& call);
TaskAnswer run_kivor_rd_start(CommandCall& call);
TaskAnswer run_kivor_rd_set_password(CommandCall& call);
TaskAnswer run_kivor_rd_new_password(CommandCall& call);

}  // namespace kivor
