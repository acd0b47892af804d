// The commands of downloads, the shell update and catalogue programs.
#include <glib.h>

#include "casement/app.hpp"
#include "main/download_commands.hpp"
#include "downloads/downloads.hpp"
#include "downloads/update_install.hpp"
#include "solvak/catalogue.hpp"

namespace kivor {

namespace {

struct BeginArgs {
  std::string filename;
  std::optional<std::uint64_t> total;
};

std::expected<BeginArgs, std::string> read_begin_args(const CommandCall& call) {
  ArgReader args(call.payload, call.command);
  auto filename = args.text("filename");
  if (!filename) return std::unexpected(filename.error());
  auto total = args.optional_unsigned("total");
  if (!total) return std::unexpected(total.error());
  return BeginArgs{std::move(*filename), *total};
}

std::expected<std::string_view, std::string> read_chunk_data(const CommandCall& call) {
  return ArgReader(call.payload, call.command).text_view("data");
}

SolvakCaller solvak_caller(const CommandCall& call) {
  return {call.window.label(), [app = call.app](std::string_view label) { return app.get_window(label).has_value(); }};
}

// When no thread can be had for the delayed exit, the main loop keeps the time.
void schedule_exit_on_main_loop(const casement::AppHandle& app) {
  const auto delay = static_cast<guint>(INSTALLER_EXIT_DELAY.count());
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay,
      [](gpointer handle) {
        static_cast<casement::AppHandle*>(handle)->exit(0);
        return G_SOURCE_REMOVE;
      },
      new casement::AppHandle(app), [](gpointer handle) { delete static_cast<casement::AppHandle*>(handle); });
}

}  // namespace

CommandAnswer run_kivor_update_begin(CommandCall& call) {
  auto args = read_begin_args(call);
  if (!args) return std::unexpected(args.error());
  auto path = begin_download(call.app.state<UpdateSlot>(), UPDATE_FOLDER, args->filename, args->total);
  if (!path) return std::unexpected(path.error());
  return *path;
}

CommandAnswer run_kivor_solvak_begin(CommandCall& call) {
  auto args = read_begin_args(call);
  if (!args) return std::unexpected(args.error());
  auto path = begin_solvak_download(call.app.state<SolvakSlot>(), solvak_caller(call), args->filename, args->total);
  if (!path) return std::unexpected(path.error());
  return *path;
}

CommandAnswer run_kivor_update_chunk(CommandCall& call) {
  auto data = read_chunk_data(call);
  if (!data) return std::unexpected(data.error());
  auto counts = append_download_chunk(call.app.state<UpdateSlot>(), *data);
  if (!counts) return std::unexpected(counts.error());
  call.app.emit(UPDATE_PROGRESS_EVENT, update_progress_json(make_update_progress(*counts)));
  return counts->received;
}

CommandAnswer run_kivor_solvak_chunk(CommandCall& call) {
  auto data = read_chunk_data(call);
  if (!data) return std::unexpected(data.error());
  auto counts = append_solvak_chunk(call.app.state<SolvakSlot>(), solvak_caller(call), *data);
  if (!counts) return std::unexpected(counts.error());
  return counts->received;
}

CommandAnswer run_kivor_solvak_cancel(CommandCall& call) {
  if (auto cancelled = cancel_solvak_download(call.app.state<SolvakSlot>(), solvak_caller(call)); !cancelled) {
    return std::unexpected(cancelled.error());
  }
  return nullptr;
}

CommandAnswer run_kivor_update_install(CommandCall& call) {
  auto installer = kivor_update_install(call.app.state<UpdateSlot>());
  if (!installer) return std::unexpected(installer.error());
  casement::AppHandle app = call.app;
  if (!exit_after_installer_start([app](int code) { app.exit(code); })) schedule_exit_on_main_loop(app);
  return *installer;
}

void start_kivor_solvak_install(CommandCall call) {
  auto kind = ArgReader(call.payload, call.command).optional_text("kind");
  if (!kind) return call.responder.respond(std::unexpected(kind.error()));
  // Taken now, in the order of the calls: a begin that comes after this call can never be the one installed.
  auto download = take_complete_solvak_download(call.app.state<SolvakSlot>(), solvak_caller(call));
  if (!download) return call.responder.respond(std::unexpected(download.error()));
  // The installation waits for pkexec: on the blocking pool.
  auto install = [path = std::move(*download), kind = kind->value_or("")] {
    return install_solvak_package(path, kind);
  };
  casement::Runtime& runtime = call.app.runtime();
  runtime.spawn(respond_when_done(answer_from_blocking_pool(runtime, std::move(install)), call.responder));
}

TaskAnswer run_kivor_solvak_installed(CommandCall& call) {
  auto list = list_installed_programs;
  auto programs = co_await call.app.runtime().blocking(list);
  if (!programs) co_return std::unexpected(programs.error());
  co_return nlohmann::json(*programs);
}

CommandAnswer run_kivor_solvak_launch(CommandCall& call) {
  auto path = ArgReader(call.payload, call.command).text("path");
  if (!path) return std::unexpected(path.error());
  if (auto started = kivor_solvak_launch(*path); !started) return std::unexpected(started.error());
  return nullptr;
}

}  // namespace kivor
