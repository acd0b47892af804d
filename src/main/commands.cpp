#include "main/commands.hpp"

#include <array>
#include <string_view>

#include "casement/app.hpp"
#include "support/command_table.hpp"
#include "main/download_commands.hpp"
#include "main/speech_commands.hpp"
#include "main/window_commands.hpp"
#include "remote/remote_commands.hpp"
#include "signin/signin_commands.hpp"

namespace kivor {

namespace {

// sync: answered in place, on the GUI thread; task: run and answered on a
// worker; starts: begins in place, in the order of the calls, and answers
// through the call's responder itself, now or later from a task.
enum class Runs { sync, task, starts };

struct Command {
  std::string_view name;
  Runs runs;
  CommandAnswer (*run)(CommandCall&) = nullptr;
  void (*start)(CommandCall) = nullptr;
};

constexpr std::array<Command, 27> COMMANDS = {{
    {"tts_speak", Runs::sync, run_tts_speak},
    {"tts_stop", Runs::sync, run_tts_stop},
    {"tts_available", Runs::sync, run_tts_available},
    {"kivor_window_ctl", Runs::task, run_kivor_window_ctl},
    {"kivor_open_window", Runs::task, run_kivor_open_window},
    {"kivor_open_app_window", Runs::sync, run_kivor_open_app_window},
    {"kivor_gate_open", Runs::sync, run_kivor_gate_open},
    {"kivor_gate_show", Runs::sync, run_kivor_gate_show},
    {"kivor_app_ready", Runs::sync, run_kivor_app_ready},
    {"kivor_signin_state", Runs::sync, run_kivor_signin_state},
    {"kivor_signin_mint", Runs::task, run_kivor_signin_mint},
    {"kivor_signin_share", Runs::task, run_kivor_signin_share},
    {"kivor_signin_forget", Runs::task, run_kivor_signin_forget},
    {"kivor_signin_forget_here", Runs::task, run_kivor_signin_forget_here},
    {"kivor_update_begin", Runs::sync, run_kivor_update_begin},
    {"kivor_update_chunk", Runs::sync, run_kivor_update_chunk},
    {"kivor_update_install", Runs::sync, run_kivor_update_install},
    {"kivor_solvak_begin", Runs::sync, run_kivor_solvak_begin},
    {"kivor_solvak_chunk", Runs::sync, run_kivor_solvak_chunk},
    {"kivor_solvak_cancel", Runs::sync, run_kivor_solvak_cancel},
    {"kivor_solvak_install", Runs::starts, nullptr, start_kivor_solvak_install},
    {"kivor_solvak_installed", Runs::task, run_kivor_solvak_installed},
    {"kivor_solvak_launch", Runs::sync, run_kivor_solvak_launch},
    {"kivor_rd_info", Runs::task, run_kivor_rd_info},
    {"kivor_rd_start", Runs::task, run_kivor_rd_start},
    {"kivor_rd_set_password", Runs::task, run_kivor_rd_set_password},
    {"kivor_rd_new_password", Runs::task, run_kivor_rd_new_password},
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
  if (command->runs == Runs::starts) {
    command->start(std::move(call));
    return true;
  }
  casement::Runtime& runtime = call.app.runtime();
  runtime.spawn([run = command->run, call = std::move(call)]() mutable { call.responder.respond(run(call)); });
  return true;
}

}  // namespace kivor
