#include "signin/signin_commands.hpp"

namespace kivor {

CommandAnswer run_kivor_signin_state(CommandCall&) { return not_implemented(); }

CommandAnswer run_kivor_signin_mint(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  return not_implemented_after_reading([&] { return args.text("access"); });
}

CommandAnswer run_kivor_signin_share(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  return not_implemented_after_reading([&] { return args.text("ticket"); });
}

CommandAnswer run_kivor_signin_forget(CommandCall&) { return not_implemented(); }
CommandAnswer run_kivor_signin_forget_here(CommandCall&) { return not_implemented(); }

}  // namespace kivor
