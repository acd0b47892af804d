#include "downloads/update_install.hpp"

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/text.hpp"

namespace kivor {
namespace fs = std::filesystem;

namespace {

struct InstallerCommand {
  std::string program;
  std::vector<std::string> arguments;
};

InstallerCommand installer_command(const fs::path& download) {
  std::string name = ascii_lower(path_text(download.filename()));
  if (name.ends_with(".exe") || name.ends_with(".msi")) return {download.native(), {"/S", "/UPDATE", "/R"}};
  if (name.ends_with(".appimage")) {
    // Downloads are created without execute bits. A failure here is left to the start to report.
    struct stat status {};
    if (::stat(download.c_str(), &status) == 0) ::chmod(download.c_str(), 0755);
    return {download.native(), {}};
  }
  return {"xdg-open", {download.native()}};
}

struct SlotSnapshot {
  fs::path path;
  std::uint64_t total;
  std::uint64_t received;
};

std::optional<SlotSnapshot> snapshot(DownloadSlot& slot) {
  std::lock_guard lock(slot.mutex);
  if (!slot.path) return std::nullopt;
  return SlotSnapshot{*slot.path, slot.total, slot.received};
}

}  // namespace

std::expected<void, std::string> start_update_installer(const fs::path& download) {
  InstallerCommand command = installer_command(download);
  // The download's own path always holds a "/", so it is never looked up on PATH.
  auto pid = start_process(
      command.program, command.arguments,
      {.standard_output = ChildStream::null_device, .standard_error = ChildStream::null_device});
  if (!pid) return std::unexpected(pid.error());
  detach_process(*pid);
  return {};
}

std::expected<std::string, std::string> kivor_update_install(UpdateSlot& slot) {
  auto download = snapshot(slot);
  if (!download) return std::unexpected("no download in progress");
  switch (check_download_complete(download->path, download->total, download->received)) {
    case DownloadCheck::incomplete:
      return std::unexpected("incomplete download");
    case DownloadCheck::size_mismatch:
      return std::unexpected("size mismatch");
    case DownloadCheck::complete:
      break;
  }
  if (auto started = start_update_installer(download->path); !started) {
    return std::unexpected("Failed to start installer: " + started.error());
  }
  return path_text(download->path);
}

bool exit_after_installer_start(std::function<void(int)> request_exit) {
  try {
    std::thread([request_exit = std::move(request_exit)] {
      std::this_thread::sleep_for(INSTALLER_EXIT_DELAY);
      request_exit(0);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace kivor
