// handle_invoke: the shell's one handler of page commands.
#pragma once

#include "casement/ipc.hpp"

namespace kivor {

// True for every command of the shell's table (also when its arguments are
// refused); false for any other name, which the framework answers as not found.
bool handle_invoke(casement::CommandCall call);

}  // namespace kivor
