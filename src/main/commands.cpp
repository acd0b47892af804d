#include "main/commands.hpp"

#include <array>
#include <string_view>

#include "casement/app.hpp"
#include "main/command_table.hpp"

namespace kivor {

namespace {

enum class Runs { sync, task };

struct Command {
  std::string_view name;
  Runs runs;
  CommandAnswer (*run)(CommandCall&);
};

// Reads every argument first, so that a body whose issue has not landed still
// refuses bad arguments as the finished command will.
template <class... Reads>
CommandAnswer after_reading(Reads... reads) {
  std::optional<std::string> first_error;
  auto read_one = [&](auto& read) {
    if (first_error) return;
    if (auto value = read(); !value) first_error = value.error();
  };
  (read_one(reads), ...);
  if (first_error) return std::unexpected(*first_error);
  return not_implemented();
}

CommandAnswer tts_speak(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  return after_reading([&] { return args.text("text"); }, [&] { return args.optional_text("lang"); },
                       [&] { return args.optional_single("rate"); });
}

CommandAnswer no_arguments(CommandCall&) { return not_implemented(); }

CommandAnswer kivor_window_ctl(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  return after_reading([&] { return args.text("op"); }, [&] { return args.optional_double("width"); },
                       [&] { return args.optional_double("height"); });
}

CommandAnswer kivor_open_window(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  return after_reading([&] { return args.text("url"); }, [&] { return args.optional_double("width"); },
                       [&] { return args.optional_double("height"); },
                       [&] { return args.optional_text("label"); }, [&] { return args.optional_text("title"); });
}

CommandAnswer one_text(CommandCall& call, const char* key) {
  ArgReader args(call.payload, call.command);
  return after_reading([&] { return args.text(key); });
}

CommandAnswer kivor_open_app_window(CommandCall& call) { return one_text(call, "url"); }
CommandAnswer kivor_signin_mint(CommandCall& call) { return one_text(call, "access"); }
CommandAnswer kivor_signin_share(CommandCall& call) { return one_text(call, "ticket"); }
CommandAnswer kivor_rd_set_password(CommandCall& call) { return one_text(call, "password"); }

constexpr std::array<Command, 27> COMMANDS = {{
    {"tts_speak", Runs::sync, tts_speak},
    {"tts_stop", Runs::sync, no_arguments},
    {"tts_available", Runs::sync, no_arguments},
    {"kivor_window_ctl", Runs::task, kivor_window_ctl},
    {"kivor_open_window", Runs::task, kivor_open_window},
    {"kivor_open_app_window", Runs::sync, kivor_open_app_window},
    {"kivor_gate_open", Runs::sync, no_arguments},
    {"kivor_gate_show", Runs::sync, no_arguments},
    {"kivor_app_ready", Runs::sync, no_arguments},
    {"kivor_signin_state", Runs::sync, no_arguments},
    {"kivor_signin_mint", Runs::task, kivor_signin_mint},
    {"kivor_signin_share", Runs::task, kivor_signin_share},
    {"kivor_signin_forget", Runs::task, no_arguments},
    {"kivor_signin_forget_here", Runs::task, no_arguments},
    {"kivor_update_begin", Runs::sync, run_kivor_update_begin},
    {"kivor_update_chunk", Runs::sync, run_kivor_update_chunk},
    {"kivor_update_install", Runs::sync, run_kivor_update_install},
    {"kivor_solvak_begin", Runs::sync, run_kivor_solvak_begin},
    {"kivor_solvak_chunk", Runs::sync, run_kivor_solvak_chunk},
    {"kivor_solvak_cancel", Runs::sync, run_kivor_solvak_cancel},
    {"kivor_solvak_install", Runs::task, run_kivor_solvak_install},
    {"kivor_solvak_installed", Runs::task, run_kivor_solvak_installed},
    {"kivor_solvak_launch", Runs::sync, run_kivor_solvak_launch},
    {"kivor_rd_info", Runs::task, no_arguments},
    {"kivor_rd_start", Runs::task, no_arguments},
    {"kivor_rd_set_password", Runs::task, kivor_rd_set_password},
    {"kivor_rd_new_password", Runs::task, no_arguments},
}};

const Command* find_command(std::string_view name) {
  for (const Command& command : COMMANDS) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

bool handle_invoke(CommandCall call) {
  const Command* command = find_command(call.command);
  if (!command) return false;
  if (command->runs == Runs::sync) {
    call.responder.respond(command->run(call));
    return true;
  }
  casement::Runtime& runtime = call.app.runtime();
  runtime.spawn([run = command->run, call = std::move(call)]() mutable { call.responder.respond(run(call)); });
  return true;
}

}  // namespace kivor
