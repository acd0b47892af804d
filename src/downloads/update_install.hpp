// Installing an update of the shell from the download in UpdateSlot.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "downloads/downloads.hpp"

namespace kivor {

// How long the shell stays after starting an installer, so that the page gets
// its answer before the installer replaces the shell's files.
inline constexpr std::chrono::milliseconds INSTALLER_EXIT_DELAY{900};

// Starts the installer that fits the download's name: ".exe"/".msi" with
// "/S", "/UPDATE", "/R"; ".appimage" made executable and started bare; anything
// else handed to "xdg-open". Output is discarded; the child is never waited for.
[[nodiscard]] std::expected<void, std::string> start_update_installer(const std::filesystem::path& download);

// The body of kivor_update_install: checks the download in the slot (which
// keeps it) and starts its installer. Answers the installer's path as text.
// On success the caller ends the shell with exit_after_installer_start.
[[nodiscard]] std::expected<std::string, std::string> kivor_update_install(UpdateSlot& slot);

// Calls request_exit(0) on a detached thread after INSTALLER_EXIT_DELAY.
// False when no thread could be started; the caller then schedules the exit itself.
[[nodiscard]] bool exit_after_installer_start(std::function<void(int)> request_exit);

}  // namespace kivor
