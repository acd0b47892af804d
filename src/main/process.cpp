/*
 * Starts child processes and collects or abandons them. start_process checks its strings, builds
 * the argument vector, prepares a SpawnSetup and spawns; a failure at any step comes back as text
 * instead of a pid. The pid then goes to either wait_for_process or detach_process, not both,
 * because a child can be reaped only once.
 */
#include "main/process.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "main/os_error.hpp"

extern char** environ;

namespace kivor {
namespace {

// The posix_spawn attribute and file-action objects, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&file_actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&file_actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  // A copy would destroy the same attribute and file-action objects a second time.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The shell ignores SIGPIPE and its threads may block signals; a child
  // starts with neither.
  int reset_signals() {
    sigset_t empty;
    sigset_t pipe_only;
    sigemptyset(&empty);
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    if (int error = posix_spawnattr_setsigmask(&attributes_, &empty)) return error;
    if (int error = posix_spawnattr_setsigdefault(&attributes_, &pipe_only)) return error;
    // posix_spawn ignores the mask and the default set stored above unless these flags are set.
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  // Answers 0 or an error number, like the posix_spawn calls, so that start_process can chain the
  // steps. The open itself happens in the child; the shell's own descriptors stay as they are.
  int connect(int descriptor, ChildStream stream) {
    if (stream == ChildStream::inherit) return 0;
    int flags = descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    return posix_spawn_file_actions_addopen(&file_actions_, descriptor, "/dev/null", flags, 0);
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* file_actions() const { return &file_actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t file_actions_;
};

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

std::expected<pid_t, std::string> start_process(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                const ProcessOptions& options) {
  // c_str() ends at the first NUL for the child: "a\0b" would arrive as "a".
  if (holds_nul(program)) return std::unexpected("program name holds a NUL byte");
  for (const std::string& argument : arguments) {
    if (holds_nul(argument)) return std::unexpected("process argument holds a NUL byte");
  }

  // The pointers borrow from `program` and `arguments`, which outlive the spawn call. Two extra
  // places are for the program name and the closing null pointer.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  int error = setup.reset_signals();
  if (!error) error = setup.connect(STDIN_FILENO, options.standard_input);
  if (!error) error = setup.connect(STDOUT_FILENO, options.standard_output);
  if (!error) error = setup.connect(STDERR_FILENO, options.standard_error);
  if (error) return std::unexpected(os_error_text(error));

  // glibc reports a failed exec (a missing program among others) as the
  // return value, so the child never runs as a stand-in exiting with 127.
  pid_t pid = 0;
  bool search_path = program.find('/') == std::string::npos;
  auto spawn = search_path ? posix_spawnp : posix_spawn;
  error = spawn(&pid, program.c_str(), setup.file_actions(), setup.attributes(), argv.data(), environ);
  if (error) return std::unexpected(os_error_text(error));
  return pid;
}

std::expected<int, std::string> wait_for_process(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) == -1) {
    // A signal handled by the shell may interrupt the wait; the child is still there, so wait
    // again.
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  // Exit codes are 0 to 255, so -1 cannot be mistaken for one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void detach_process(pid_t pid) {
  // Reaping needs a running main loop on the default context. GLib has reaped the child before the
  // callback runs.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
}

}  // namespace kivor
