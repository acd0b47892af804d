// Path names taken apart and put together as text, never asking the disk:
// "/" separates, a leading "/" makes a path absolute.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace casement::detail {

// The last component; `extension` ("txt" or ".txt") is cut off when the name ends with it.
[[nodiscard]] std::expected<std::string, std::string> file_name(std::string_view path,
                                                                std::optional<std::string_view> extension);
// What is left without the last component: "." for a bare name, "/" at the top.
[[nodiscard]] std::string parent_directory(std::string_view path);
// The text after the last "." of the file name, without the dot.
[[nodiscard]] std::expected<std::string, std::string> extension(std::string_view path);
[[nodiscard]] bool is_absolute_path(std::string_view path);
// The parts one under the other; an absolute part starts the path afresh.
[[nodiscard]] std::string join_paths(const std::vector<std::string>& parts);
// "." and ".." and repeated separators folded away.
[[nodiscard]] std::string normalize_path(std::string_view path);
// The parts joined onto `current_directory`, normalized.
[[nodiscard]] std::string resolve_path(const std::vector<std::string>& parts,
                                       std::string_view current_directory);
// `path` (relative) under `directory`, refused when it would lead out of it.
[[nodiscard]] std::expected<std::string, std::string> path_inside(std::string_view directory,
                                                                  std::string_view path);

// What the well-known directories are found from.
struct DirectorySources {
  std::function<std::optional<std::string>(std::string_view variable)> environment;
  // An entry of the user-dirs file by its key ("DESKTOP", "DOCUMENTS", ...).
  std::function<std::optional<std::string>(std::string_view key)> user_dir;
  std::string account_home;  // the home directory of the account, for when HOME is not set
  std::string identifier;    // the application's, for the App* directories
  std::string executable_directory;
};

// A directory by its name ("Home", "Config", "AppData", ...), by the XDG rules.
[[nodiscard]] std::expected<std::string, std::string> named_directory(std::string_view name,
                                                                      const DirectorySources& sources);

}  // namespace casement::detail
