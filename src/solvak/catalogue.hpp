// Programs from the platform's catalogue: installed from the download in
// SolvakSlot, listed from ~/Applications, and launched.
#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/downloads.hpp"

namespace kivor {

inline constexpr std::string_view APPLICATIONS_FOLDER = "Applications";

// The answer of kivor_solvak_install.
struct InstallOutcome {
  int exit = 0;                     // the package tool's exit code, -1 when a signal ended it
  std::optional<std::string> path;  // the installed AppImage
};

// One element of the answer of kivor_solvak_installed.
struct InstalledProgram {
  std::string key;  // the file's name
  std::string location;
  std::string name;
  std::string version;
};

// As JSON objects; nlohmann::json writes their keys in ascending byte order.
void to_json(nlohmann::json& json, const InstallOutcome& outcome);
void to_json(nlohmann::json& json, const InstalledProgram& program);

// The first part of kivor_solvak_install, run when the command is called:
// takes the caller's download out of the slot and checks it (an incomplete
// one is removed), then moves it where no later begin reaches it. Answers
// where it now is.
[[nodiscard]] std::expected<std::filesystem::path, std::string> take_complete_solvak_download(
    SolvakSlot& slot, const SolvakCaller& caller);

// The blocking body of kivor_solvak_install: an AppImage (by its name, or by
// `kind` "appimage") is copied into ~/Applications and made executable; a
// ".deb" goes to `pkexec apt-get install -y`. Blocks until pkexec ends.
[[nodiscard]] std::expected<InstallOutcome, std::string> install_solvak_package(
    const std::filesystem::path& download, std::string_view kind);

// The blocking body of kivor_solvak_installed: the AppImages in ~/Applications,
// in the folder's order; empty when there is no such folder.
[[nodiscard]] std::vector<InstalledProgram> list_installed_programs();

// The file name without every ".AppImage" at its end.
[[nodiscard]] std::string program_display_name(std::string_view file_name);

// The first run of digits and points that starts with a digit and holds a
// point, without points at its ends; empty when there is none.
[[nodiscard]] std::string program_version(std::string_view file_name);

// The body of kivor_solvak_launch: starts an existing program whose canonical
// path (UTF-8 text) names the platform, by that path, and does not wait for it.
[[nodiscard]] std::expected<void, std::string> kivor_solvak_launch(std::string_view path);

}  // namespace kivor
