#include "solvak/catalogue.hpp"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include "support/os_error.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kivor {
namespace fs = std::filesystem;

namespace {

// The platform's name as it appears in the paths of its programs.
constexpr std::string_view PLATFORM_WORD = "kivor";
constexpr std::string_view PLATFORM_WORD_PERSIAN = "کیوار";

// $HOME when it is set, not empty and valid UTF-8.
std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home || !is_valid_utf8(home)) return std::nullopt;
  return fs::path(home);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

constexpr std::string_view TAKEN_FOLDER_PREFIX = ".installing-";

// A taken download moves into a folder of its own beside the others, under
// its own name: a later begin of the same name makes a new file instead of
// truncating the one being installed, and the install removes only its own.
std::expected<fs::path, std::string> move_out_of_reach(const fs::path& download) {
  std::string folder_template = (download.parent_path() / TAKEN_FOLDER_PREFIX).string() + "XXXXXX";
  if (!::mkdtemp(folder_template.data())) return std::unexpected(os_error_text(errno));
  fs::path taken = fs::path(folder_template) / download.filename();
  if (::rename(download.c_str(), taken.c_str()) != 0) {
    const int error = errno;
    ::rmdir(folder_template.c_str());
    return std::unexpected(os_error_text(error));
  }
  return taken;
}

// Removes a taken download and the folder that it was moved into.
void remove_taken_download(const fs::path& download) {
  remove_quietly(download);
  if (download.parent_path().filename().string().starts_with(TAKEN_FOLDER_PREFIX)) {
    remove_quietly(download.parent_path());
  }
}

std::expected<InstallOutcome, std::string> install_appimage(const fs::path& download) {
  auto home = home_folder();
  if (!home) return std::unexpected("no home");
  fs::path folder = *home / APPLICATIONS_FOLDER;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(error_code_text(error));
  if (!download.has_filename()) return std::unexpected("bad name");

  fs::path destination = folder / download.filename();
  fs::copy_file(download, destination, fs::copy_options::overwrite_existing, error);
  if (error) return std::unexpected(error_code_text(error));
  remove_taken_download(download);

  struct stat status {};
  if (::stat(destination.c_str(), &status) != 0 || ::chmod(destination.c_str(), 0755) != 0) {
    return std::unexpected(os_error_text(errno));
  }
  return InstallOutcome{.exit = 0, .path = path_text(destination)};
}

std::expected<InstallOutcome, std::string> install_debian_package(const fs::path& download) {
  auto pid = start_process("pkexec", {"apt-get", "install", "-y", download.native()});
  if (!pid) return std::unexpected(pid.error());
  auto exit_code = wait_for_process(*pid);
  if (!exit_code) return std::unexpected(exit_code.error());
  remove_taken_download(download);
  return InstallOutcome{.exit = *exit_code};
}

std::string_view strip_double_quotes(std::string_view text) {
  std::size_t first = text.find_first_not_of('"');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of('"') - first + 1);
}

bool names_the_platform(const std::string& path) {
  std::string lower = unicode_lower(path);
  return lower.find(PLATFORM_WORD) != std::string::npos || lower.find(PLATFORM_WORD_PERSIAN) != std::string::npos;
}

// The absolute path of an existing file with every symbolic link and ".."
// resolved; none when there is no such file.
std::optional<std::string> canonical_path(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string canonical(resolved);
  std::free(resolved);
  return canonical;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void to_json(nlohmann::json& json, const InstallOutcome& outcome) {
  json = nlohmann::json{{"exit", outcome.exit}};
  if (outcome.path) json["path"] = *outcome.path;
}

void to_json(nlohmann::json& json, const InstalledProgram& program) {
  json = nlohmann::json{{"key", program.key},
                        {"location", program.location},
                        {"name", program.name},
                        {"version", program.version}};
}

std::expected<fs::path, std::string> take_complete_solvak_download(SolvakSlot& slot, const SolvakCaller& caller) {
  std::optional<fs::path> path;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  {
    std::lock_guard lock(slot.mutex);
    if (auto allowed = check_solvak_caller(slot, caller, false); !allowed) return std::unexpected(allowed.error());
    path = std::exchange(slot.path, std::nullopt);
    total = slot.total;
    received = slot.received;
  }
  if (!path) return std::unexpected("no download in progress");
  if (check_download_complete(*path, total, received) != DownloadCheck::complete) {
    remove_quietly(*path);
    return std::unexpected("incomplete download");
  }
  return move_out_of_reach(*path);
}

std::expected<InstallOutcome, std::string> install_solvak_package(const fs::path& download,
                                                                  std::string_view kind) {
  std::string lower_path = ascii_lower(path_text(download));
  if (lower_path.ends_with(".appimage") || ascii_lower(kind) == "appimage") return install_appimage(download);
  if (lower_path.ends_with(".deb")) return install_debian_package(download);
  return std::unexpected("unknown package kind");
}

std::vector<InstalledProgram> list_installed_programs() {
  std::vector<InstalledProgram> programs;
  auto home = home_folder();
  if (!home) return programs;
  std::error_code error;
  for (fs::directory_iterator entry(*home / APPLICATIONS_FOLDER, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string name = path_text(entry->path().filename());
    if (!ascii_lower(name).ends_with(".appimage")) continue;
    programs.push_back({.key = name,
                        .location = path_text(entry->path()),
                        .name = program_display_name(name),
                        .version = program_version(name)});
  }
  return programs;
}

std::string program_display_name(std::string_view file_name) {
  constexpr std::string_view suffix = ".AppImage";
  while (file_name.ends_with(suffix)) file_name.remove_suffix(suffix.size());
  return std::string(file_name);
}

std::string program_version(std::string_view file_name) {
  std::size_t start = 0;
  while (start <= file_name.size()) {
    std::size_t stop = start;
    while (stop < file_name.size() && (is_digit(file_name[stop]) || file_name[stop] == '.')) ++stop;
    std::string_view piece = file_name.substr(start, stop - start);
    if (!piece.empty() && is_digit(piece.front()) && piece.find('.') != std::string_view::npos) {
      return std::string(piece.substr(0, piece.find_last_not_of('.') + 1));
    }
    start = stop + 1;
  }
  return {};
}

std::expected<void, std::string> kivor_solvak_launch(std::string_view path) {
  const std::string given(strip_double_quotes(path));
  // Both tests and the start look at the file itself: "..", symbolic links and
  // a relative path resolved, so no platform word in a folder name on the way
  // (such as the shell's own download folder) lets another program through.
  auto program = canonical_path(given);
  if (!program) return std::unexpected(names_the_platform(given) ? "not installed" : "not a Kivor program");
  if (!names_the_platform(*program)) return std::unexpected("not a Kivor program");
  auto pid = start_process(*program, {});
  if (!pid) return std::unexpected(pid.error());
  detach_process(*pid);
  return {};
}

}  // namespace kivor
