#include "main/commands.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "casement/app.hpp"
#include "support/command_table.hpp"
#include "main/download_commands.hpp"
#include "main/speech_commands.hpp"
#include "main/window_commands.hpp"
#include "remote/remote_commands.hpp"
#include "signin/signin_commands.hpp"

namespace kivor {

namespace {

using SyncBody = CommandAnswer (*)(CommandCall&);
using TaskBody = TaskAnswer (*)(CommandCall&);
// Begins in place, in the order of the calls, and answers through the call's
// responder itself, now or later from a task.
using StartBody = void (*)(CommandCall);

// A task command whose body works the windows: the body runs as one step on the
// GUI thread, and the task's worker serves others meanwhile.
template <SyncBody body>
TaskAnswer on_gui_thread(CommandCall& call) {
  auto step = [&call] { return body(call); };
  auto answer = co_await call.app.on_gui_thread(step);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::move(*answer);
}

// "sync" commands run in place on the GUI thread; task commands as tasks on the
// run-time; "start" commands begin in place and answer themselves.
struct Command {
  std::string_view name;
  std::variant<SyncBody, TaskBody, StartBody> run;
};

constexpr std::array<Command, 27> COMMANDS = {{
    {"tts_speak", SyncBody{run_tts_speak}},
    {"tts_stop", SyncBody{run_tts_stop}},
    {"tts_available", SyncBody{run_tts_available}},
    {"kivor_window_ctl", TaskBody{on_gui_thread<run_kivor_window_ctl>}},
    {"kivor_open_window", TaskBody{on_gui_thread<run_kivor_open_window>}},
    {"kivor_open_app_window", SyncBody{run_kivor_open_app_window}},
    {"kivor_gate_open", SyncBody{run_kivor_gate_open}},
    {"kivor_gate_show", SyncBody{run_kivor_gate_show}},
    {"kivor_app_ready", SyncBody{run_kivor_app_ready}},
    {"kivor_signin_state", TaskBody{run_kivor_signin_state}},
    {"kivor_signin_mint", TaskBody{run_kivor_signin_mint}},
    {"kivor_signin_share", TaskBody{run_kivor_signin_share}},
    {"kivor_signin_forget", TaskBody{run_kivor_signin_forget}},
    {"kivor_signin_forget_here", TaskBody{run_kivor_signin_forget_here}},
    {"kivor_update_begin", SyncBody{run_kivor_update_begin}},
    {"kivor_update_chunk", SyncBody{run_kivor_update_chunk}},
    {"kivor_update_install", SyncBody{run_kivor_update_install}},
    {"kivor_solvak_begin", SyncBody{run_kivor_solvak_begin}},
    {"kivor_solvak_chunk", SyncBody{run_kivor_solvak_chunk}},
    {"kivor_solvak_cancel", SyncBody{run_kivor_solvak_cancel}},
    {"kivor_solvak_install", StartBody{start_kivor_solvak_install}},
    {"kivor_solvak_installed", TaskBody{run_kivor_solvak_installed}},
    {"kivor_solvak_launch", SyncBody{run_kivor_solvak_launch}},
    {"kivor_rd_info", TaskBody{run_kivor_rd_info}},
    {"kivor_rd_start", TaskBody{run_kivor_rd_start}},
    {"kivor_rd_set_password", TaskBody{run_kivor_rd_set_password}},
    {"kivor_rd_new_password", TaskBody{run_kivor_rd_new_password}},
}};

const Command* find_command(std::string_view name) {
  for (const Command& command : COMMANDS) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Owns the call until its answer.
casement::Task<void> answer_task(TaskBody body, CommandCall call) {
  auto answering = respond_when_done(body(call), call.responder);
  co_await answering;
}

}  // namespace

bool handle_invoke(CommandCall call) {
  const Command* command = find_command(call.command);
  if (!command) return false;
  if (const auto* sync = std::get_if<SyncBody>(&command->run)) {
    call.responder.respond((*sync)(call));
    return true;
  }
  if (const auto* start = std::get_if<StartBody>(&command->run)) {
    (*start)(std::move(call));
    return true;
  }
  casement::Runtime& runtime = call.app.runtime();
  runtime.spawn(answer_task(std::get<TaskBody>(command->run), std::move(call)));
  return true;
}

}  // namespace kivor
