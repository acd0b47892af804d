// The commands of downloads, the shell update and catalogue programs.
#include <glib.h>

#include "casement/app.hpp"
#include "main/download_commands.hpp"
#include "downloads/downloads.hpp"
#include "downloads/update_install.hpp"
#include "solvak/catalogue.hpp"

namespace kivor {

namespace {

template <class Slot>
CommandAnswer begin(CommandCall& call, std::string_view folder) {
  ArgReader args(call.payload, call.command);
  auto filename = args.text("filename");
  if (!filename) return std::unexpected(filename.error());
  auto total = args.optional_unsigned("total");
  if (!total) return std::unexpected(total.error());
  auto path = begin_download(call.app.state<Slot>(), folder, *filename, *total);
  if (!path) return std::unexpected(path.error());
  return *path;
}

template <class Slot>
std::expected<DownloadCounts, std::string> chunk(CommandCall& call) {
  auto data = ArgReader(call.payload, call.command).text_view("data");
  if (!data) return std::unexpected(data.error());
  return append_download_chunk(call.app.state<Slot>(), *data);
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

CommandAnswer run_kivor_update_begin(CommandCall& call) { return begin<UpdateSlot>(call, UPDATE_FOLDER); }

CommandAnswer run_kivor_solvak_begin(CommandCall& call) { return begin<SolvakSlot>(call, SOLVAK_FOLDER); }

CommandAnswer run_kivor_update_chunk(CommandCall& call) {
  auto counts = chunk<UpdateSlot>(call);
  if (!counts) return std::unexpected(counts.error());
  call.app.emit(UPDATE_PROGRESS_EVENT, update_progress_json(make_update_progress(*counts)));
  return counts->received;
}

CommandAnswer run_kivor_solvak_chunk(CommandCall& call) {
  auto counts = chunk<SolvakSlot>(call);
  if (!counts) return std::unexpected(counts.error());
  return counts->received;
}

CommandAnswer run_kivor_solvak_cancel(CommandCall& call) {
  cancel_solvak_download(call.app.state<SolvakSlot>());
  return nullptr;
}

CommandAnswer run_kivor_update_install(CommandCall& call) {
  auto installer = kivor_update_install(call.app.state<UpdateSlot>());
  if (!installer) return std::unexpected(installer.error());
  casement::AppHandle app = call.app;
  if (!exit_after_installer_start([app](int code) { app.exit(code); })) schedule_exit_on_main_loop(app);
  return *installer;
}

// The completeness test, the removal of a bad download and the installation all
// touch files or wait for pkexec: they run on the blocking pool.
TaskAnswer run_kivor_solvak_install(CommandCall& call) {
  auto kind = ArgReader(call.payload, call.command).optional_text("kind");
  if (!kind) co_return std::unexpected(kind.error());
  SolvakSlot& slot = call.app.state<SolvakSlot>();
  auto install = [&slot, kind = kind->value_or("")]() -> std::expected<InstallOutcome, std::string> {
    auto download = take_complete_solvak_download(slot);
    if (!download) return std::unexpected(download.error());
    return install_solvak_package(*download, kind);
  };
  auto outcome = co_await call.app.runtime().blocking(install);
  co_return blocking_answer(std::move(outcome));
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
