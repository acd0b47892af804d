// The sign-in commands of the page.
#pragma once

#include "support/command_table.hpp"

namespace kivor {

TaskAnswer run_kivor_signin_state(CommandCall& call);
TaskAnswer run_kivor_signin_mint(CommandCall& call);
TaskAnswer run_kivor_signin_share(CommandCall& call);
TaskAnswer run_kivor_signin_forget(CommandCall& call);
TaskAnswer run_kivor_signin_forget_here(CommandCall& call);

}  // namespace kivor
