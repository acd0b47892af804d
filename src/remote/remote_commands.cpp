#include "remote/remote_commands.hpp"

namespace kivor {

CommandAnswer run_kivor_rd_info(CommandCall&) { return not_implemented(); }
CommandAnswer run_kivor_rd_start(CommandCall&) { return not_implemented(); }

CommandAnswer run_kivor_rd_set_password(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  return not_implemented_after_reading([&] { return args.text("password"); });
}

CommandAnswer run_kivor_rd_new_password(CommandCall&) { return not_implemented(); }

}  // namespace kivor
