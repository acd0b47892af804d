// The path plugin: path names as text, and where the well-known directories are.
#include <glib.h>

#include <cstdlib>
#include <filesystem>

#include "casement/app.hpp"
#include "plugins/path_logic.hpp"
#include "plugins/plugins.hpp"

namespace casement::detail {

namespace {

// A variable that is set but empty counts as unset. The name is copied first because a string_view
// need not end in a null character, as getenv requires.
std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// Gives nothing both for a key that is not in the table and for a directory GLib does not know.
std::optional<std::string> user_dirs_entry(std::string_view key) {
  struct Entry {
    std::string_view key;
    GUserDirectory directory;
  };
  static constexpr Entry ENTRIES[] = {
      {"DESKTOP", G_USER_DIRECTORY_DESKTOP},     {"DOCUMENTS", G_USER_DIRECTORY_DOCUMENTS},
      {"DOWNLOAD", G_USER_DIRECTORY_DOWNLOAD},   {"MUSIC", G_USER_DIRECTORY_MUSIC},
      {"PICTURES", G_USER_DIRECTORY_PICTURES},   {"PUBLICSHARE", G_USER_DIRECTORY_PUBLIC_SHARE},
      {"TEMPLATES", G_USER_DIRECTORY_TEMPLATES}, {"VIDEOS", G_USER_DIRECTORY_VIDEOS},
  };
  for (const auto& entry : ENTRIES) {
    if (entry.key != key) continue;
    // GLib owns this string, so it is copied and not freed.
    const char* path = g_get_user_special_dir(entry.directory);
    if (path) return std::string(path);
  }
  return std::nullopt;
}

// Linux links /proc/self/exe to the running program: /usr/bin/demo gives /usr/bin. A failure gives
// an empty text, which named_directory reports as an error when "Resource" is asked for.
std::string executable_directory() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.parent_path().string();
}

std::string current_directory() {
  // Unlike the directory strings above, this one belongs to the caller and must be freed.
  char* directory = g_get_current_dir();
  std::string text = directory;
  g_free(directory);
  return text;
}

// The two lookups are passed as functions and run only for names that need them; the other values
// are gathered on each call.
DirectorySources directory_sources(const CommandCall& call) {
  return DirectorySources{
      .environment = environment_variable,
      .user_dir = user_dirs_entry,
      .account_home = g_get_home_dir(),
      .identifier = call.app.context().identity.identifier,
      .executable_directory = executable_directory(),
  };
}

// The overloads let with_path and with_paths take operations that return a text, a flag or a text
// that may have failed; a failure becomes the command's error.
CommandAnswer to_answer(std::expected<std::string, std::string> text) {
  if (!text) return std::unexpected(text.error());
  return *text;
}
CommandAnswer to_answer(std::string text) { return text; }
CommandAnswer to_answer(bool value) { return value; }

CommandAnswer basename_command(const CommandCall& call) {
  auto path = text_argument(call, "path");
  if (!path) return std::unexpected(path.error());
  auto ext = optional_text_argument(call, "ext");
  // Two layers: the outer one fails on a bad argument, the inner one is empty when no `ext` was
  // given.
  if (!ext) return std::unexpected(ext.error());
  return to_answer(file_name(*path, *ext));
}

// The commands that read one `path` and answer from it alone.
template <class Operation>
CommandAnswer with_path(const CommandCall& call, Operation operation) {
  // If the argument cannot be read, the operation is not run and the argument's error is the
  // answer.
  auto path = text_argument(call, "path");
  if (!path) return std::unexpected(path.error());
  return to_answer(operation(*path));
}

template <class Operation>
CommandAnswer with_paths(const CommandCall& call, Operation operation) {
  auto paths = text_list_argument(call, "paths");
  if (!paths) return std::unexpected(paths.error());
  return to_answer(operation(*paths));
}

CommandAnswer resolve_directory(const CommandCall& call) {
  auto name = text_argument(call, "directory");
  if (!name) return std::unexpected(name.error());
  auto path = optional_text_argument(call, "path");
  if (!path) return std::unexpected(path.error());
  auto directory = named_directory(*name, directory_sources(call));
  // Without a `path` the directory itself, or the error in finding it, is the answer.
  if (!directory || !*path) return to_answer(std::move(directory));
  // "Download" with the path "a/b.txt" gives /home/u/Downloads/a/b.txt when the downloads are in
  // their usual place.
  return to_answer(path_inside(*directory, **path));
}

}  // namespace

void run_path_command(std::string_view command, CommandCall& call) {
  // Stays the answer if no name below matches. The names differ, so at most one command runs, and
  // the single respond at the end serves success and failure alike.
  CommandAnswer answer = std::unexpected("Command " + call.command + " not found");
  if (command == "basename") answer = basename_command(call);
  if (command == "dirname") answer = with_path(call, parent_directory);
  if (command == "extname") answer = with_path(call, extension);
  if (command == "is_absolute") answer = with_path(call, is_absolute_path);
  if (command == "normalize") answer = with_path(call, normalize_path);
  if (command == "join") answer = with_paths(call, join_paths);
  if (command == "resolve") {
    // The working directory is read at the time of the call, and for this command only.
    answer = with_paths(call, [](const auto& parts) { return resolve_path(parts, current_directory()); });
  }
  if (command == "resolve_directory") answer = resolve_directory(call);
  call.responder.respond(std::move(answer));
}

}  // namespace casement::detail
