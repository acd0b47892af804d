#include "support/process.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "support/os_error.hpp"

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
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  int connect(int descriptor, ChildStream stream) {
    if (stream == ChildStream::inherit) return 0;
    int flags = descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    return posix_spawn_file_actions_addopen(&file_actions_, descriptor, "/dev/null", flags, 0);
  }

  // The child writes `descriptor` into the pipe end `pipe_input`.
  int capture(int descriptor, int pipe_input) {
    return posix_spawn_file_actions_adddup2(&file_actions_, pipe_input, descriptor);
  }

  // A child gets 0, 1 and 2 only: whatever else the shell (or a library in
  // it) has open without close-on-exec stays behind. The last file action.
  int close_the_rest() { return posix_spawn_file_actions_addclosefrom_np(&file_actions_, STDERR_FILENO + 1); }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* file_actions() const { return &file_actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t file_actions_;
};

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// argv of a child: the program, its arguments and the closing null. It points
// into `program` and `arguments`, which must outlive it.
std::expected<std::vector<char*>, std::string> argument_vector(const std::string& program,
                                                               const std::vector<std::string>& arguments) {
  if (holds_nul(program)) return std::unexpected("program name holds a NUL byte");
  for (const std::string& argument : arguments) {
    if (holds_nul(argument)) return std::unexpected("process argument holds a NUL byte");
  }
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::expected<pid_t, std::string> spawn(const std::string& program, const std::vector<char*>& argv,
                                        const SpawnSetup& setup, char* const* environment) {
  // glibc reports a failed exec (a missing program among others) as the
  // return value, so the child never runs as a stand-in exiting with 127.
  pid_t pid = 0;
  bool search_path = program.find('/') == std::string::npos;
  auto spawn_function = search_path ? posix_spawnp : posix_spawn;
  int error = spawn_function(&pid, program.c_str(), setup.file_actions(), setup.attributes(), argv.data(),
                             environment);
  if (error) return std::unexpected(os_error_text(error));
  return pid;
}

// The shell's environment with extra variables laid over it, as the
// null-ended array that a child is given.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::vector<EnvironmentVariable>& extra) {
    for (char** entry = environ; *entry; ++entry) {
      std::string_view text(*entry);
      if (!is_replaced(text.substr(0, text.find('=')), extra)) entries_.emplace_back(text);
    }
    for (const EnvironmentVariable& variable : extra)
      entries_.push_back(variable.name + "=" + variable.value);
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() const { return pointers_.data(); }

 private:
  static bool is_replaced(std::string_view name, const std::vector<EnvironmentVariable>& extra) {
    for (const EnvironmentVariable& variable : extra) {
      if (variable.name == name) return true;
    }
    return false;
  }

  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

bool is_usable(const EnvironmentVariable& variable) {
  return !variable.name.empty() && variable.name.find('=') == std::string::npos &&
         !holds_nul(variable.name) && !holds_nul(variable.value);
}

// A pipe whose ends are closed on every path. Both ends are close-on-exec, so
// that no other child (started by another thread meanwhile) holds the input
// end open and keeps the reader from seeing the end.
class Pipe {
 public:
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_output();
    close_input();
  }

  // 0, or the error number.
  int open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    output_ = ends[0];
    input_ = ends[1];
    return 0;
  }
  void close_input() { close_end(input_); }
  void close_output() { close_end(output_); }
  int input() const { return input_; }    // the child writes here
  int output() const { return output_; }  // the shell reads here

 private:
  static void close_end(int& end) {
    if (end >= 0) ::close(std::exchange(end, -1));
  }
  int output_ = -1;
  int input_ = -1;
};

// Reads both pipes at once until each reaches its end, so that a child that
// fills one of them while the shell waits on the other cannot stall.
std::expected<void, std::string> read_both_to_end(const Pipe& first, std::string& first_text,
                                                  const Pipe& second, std::string& second_text) {
  pollfd ends[2] = {{first.output(), POLLIN, 0}, {second.output(), POLLIN, 0}};
  std::string* texts[2] = {&first_text, &second_text};
  int open_ends = 2;
  while (open_ends > 0) {
    if (::poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      char buffer[4096];
      ssize_t count = ::read(ends[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0) {
        ends[i].fd = -1;  // poll skips it from now on
        --open_ends;
      } else if (errno != EINTR) {
        return std::unexpected(os_error_text(errno));
      }
    }
  }
  return {};
}

}  // namespace

std::expected<pid_t, std::string> start_process(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                const ProcessOptions& options) {
  auto argv = argument_vector(program, arguments);
  if (!argv) return std::unexpected(argv.error());

  SpawnSetup setup;
  int error = setup.reset_signals();
  if (!error) error = setup.connect(STDIN_FILENO, options.standard_input);
  if (!error) error = setup.connect(STDOUT_FILENO, options.standard_output);
  if (!error) error = setup.connect(STDERR_FILENO, options.standard_error);
  if (!error) error = setup.close_the_rest();
  if (error) return std::unexpected(os_error_text(error));
  return spawn(program, *argv, setup, environ);
}

std::expected<CapturedOutput, std::string> run_capturing_output(
    const std::string& program, const std::vector<std::string>& arguments, ChildStream standard_input,
    const std::vector<EnvironmentVariable>& extra_environment) {
  auto argv = argument_vector(program, arguments);
  if (!argv) return std::unexpected(argv.error());
  for (const EnvironmentVariable& variable : extra_environment) {
    if (!is_usable(variable))
      return std::unexpected("environment variable has an unusable name or a NUL byte");
  }

  Pipe output;
  Pipe errors;
  SpawnSetup setup;
  int error = output.open();
  if (!error) error = errors.open();
  if (!error) error = setup.reset_signals();
  if (!error) error = setup.connect(STDIN_FILENO, standard_input);
  if (!error) error = setup.capture(STDOUT_FILENO, output.input());
  if (!error) error = setup.capture(STDERR_FILENO, errors.input());
  if (!error) error = setup.close_the_rest();
  if (error) return std::unexpected(os_error_text(error));

  ChildEnvironment environment(extra_environment);
  auto pid = spawn(program, *argv, setup, environment.get());
  // Only the child may hold the input ends now, so each pipe ends when it does.
  output.close_input();
  errors.close_input();
  if (!pid) return std::unexpected(pid.error());

  CapturedOutput captured{};
  auto read = read_both_to_end(output, captured.standard_output, errors, captured.standard_error);
  // A child still writing after a failed read gets a broken pipe instead of blocking the wait.
  output.close_output();
  errors.close_output();
  auto exit_code = wait_for_process(*pid);
  if (!read) return std::unexpected(read.error());
  if (!exit_code) return std::unexpected(exit_code.error());
  captured.exit_code = *exit_code;
  return captured;
}

std::expected<int, std::string> wait_for_process(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<int> wait_for_process_at_most(pid_t pid, std::chrono::milliseconds limit) {
  constexpr std::chrono::milliseconds LONGEST_PAUSE{20};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Short children end within a few milliseconds: look often at first.
  for (std::chrono::milliseconds pause{1};; pause = std::min(pause * 2, LONGEST_PAUSE)) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (ended == -1 && errno != EINTR) return std::nullopt;  // not ours to wait for
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
  }
  detach_process(pid);
  return std::nullopt;
}

void detach_process(pid_t pid) {
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
}

}  // namespace kivor
