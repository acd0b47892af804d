#include "main/window_commands.hpp"

namespace kivor {

CommandAnswer run_kivor_window_ctl(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  return not_implemented_after_reading([&] { return args.text("op"); }, [&] { return args.optional_double("width"); },
                                       [&] { return args.optional_double("height"); });
}

CommandAnswer run_kivor_open_window(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  return not_implemented_after_reading(
      [&] { return args.text("url"); }, [&] { return args.optional_double("width"); },
      [&] { return args.optional_double("height"); }, [&] { return args.optional_text("label"); },
      [&] { return args.optional_text("title"); });
}

CommandAnswer run_kivor_open_app_window(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  return not_implemented_after_reading([&] { return args.text("url"); });
}

CommandAnswer run_kivor_gate_open(CommandCall&) { return not_implemented(); }
CommandAnswer run_kivor_gate_show(CommandCall&) { return not_implemented(); }
CommandAnswer run_kivor_app_ready(CommandCall&) { return not_implemented(); }

}  // namespace kivor
