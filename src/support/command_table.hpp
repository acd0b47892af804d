// The page commands of the shell: each one reads its arguments and runs its body.
#pragma once

#include "casement/ipc.hpp"
#include "support/args.hpp"

namespace kivor {

using casement::CommandAnswer;
using casement::CommandCall;

}  // namespace kivor
