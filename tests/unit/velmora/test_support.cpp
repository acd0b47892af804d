/*
 * Starts child processes with chosen pipes and environment, collects their output and exit codes,
 * and reads and writes small files for the tests. A test can also run part of itself in a fresh
 * process: a HelperMode puts a function in a table at program start, helper_command builds a
 * command that runs this same program with the mode's name in the environment, and
 * run_requested_helper_mode looks it up there. Failed system calls in the parent are thrown as
 * exceptions.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace velmora_test {

namespace {

constexpr const char* kHelperModeVariable = "VELMORA_TEST_HELPER";

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Done here because execve does not search PATH itself. A name with a slash is taken as it is, and
// an empty entry in PATH stands for the current directory.
std::string find_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const auto candidate = std::filesystem::path(directory.empty() ? "." : directory) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error(name + " is not on PATH");
}

// The pointers lead into the given strings, so these must stay alive and unchanged while the
// result is used. The null at the end is what execve requires.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A static inside a function is made at its first use. HelperMode objects in other source files
// register before main, in no fixed order between files, so a plain global might not exist yet.
std::map<std::string, std::function<int()>>& helper_modes() {
  static std::map<std::string, std::function<int()>> modes;
  return modes;
}

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> environment_with(const EnvironmentChanges& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string_view::npos)
      variables[std::string(text.substr(0, equals))] = text.substr(equals + 1);
  }
  // Applied in order, so the last entry for a name wins; an entry without a value removes the
  // variable.
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

ChildProcess::ChildProcess(const ChildCommand& command) {
  // Everything that allocates memory is done before the fork, because the child may not do so.
  const std::string program = find_on_path(command.argv.at(0));
  std::vector<std::string> arguments = command.argv;
  std::vector<std::string> environment = command.environment;
  std::vector<char*> argv = pointers_to(arguments);
  std::vector<char*> envp = pointers_to(environment);

  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children. A stray copy of a write end would keep
  // the reader from ever seeing the end. The copies that dup2 makes do not carry the flag.
  if (command.pipe_stdin && ::pipe2(input, O_CLOEXEC) != 0) fail("pipe");
  if (command.capture_output && ::pipe2(output, O_CLOEXEC) != 0) fail("pipe");
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent ended before prctl took effect, its death signal will never come; a changed
    // parent id reveals that.
    if (::getppid() != parent) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    const int nowhere = ::open("/dev/null", O_RDWR);
    ::dup2(command.pipe_stdin ? input[0] : nowhere, 0);
    ::dup2(command.capture_output ? output[1] : nowhere, 1);
    ::dup2(command.capture_output ? output[1] : nowhere, 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (command.pipe_stdin) {
    ::close(input[0]);
    stdin_fd_ = input[1];
  }
  // The parent's copy of the write end has to go, or read_to_end would wait forever.
  if (command.capture_output) {
    ::close(output[1]);
    output_fd_ = output[0];
  }
}

ChildProcess::~ChildProcess() {
  close_stdin();
  // Once the child has been waited for, its process id may belong to another process, so it is not
  // signalled then.
  if (!exit_code_) {
    ::kill(pid_, SIGTERM);
    wait();
  }
  if (output_fd_ >= 0) ::close(output_fd_);
}

void ChildProcess::write_stdin(std::string_view text) {
  // A pipe may take only part of the text, so the rest is offered again.
  while (!text.empty()) {
    const ssize_t written = ::write(stdin_fd_, text.data(), text.size());
    if (written < 0) fail("write to child");
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

// Output after the line is kept for the next call: from "a\nb" this returns "a" and keeps "b". At
// the timeout or the end of the output the result is nullopt, and an unfinished line stays
// pending.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = pending_output_.find('\n'); end != std::string::npos) {
      std::string line = pending_output_.substr(0, end);
      pending_output_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{output_fd_, POLLIN, 0};
    // The time left is checked first, because poll takes a negative timeout as no limit.
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t count = ::read(output_fd_, chunk, sizeof chunk);
    if (count <= 0) return std::nullopt;
    pending_output_.append(chunk, static_cast<std::size_t>(count));
  }
}

std::string ChildProcess::read_to_end() {
  // Begins with what read_line had read but not yet returned.
  std::string text = std::move(pending_output_);
  pending_output_.clear();
  char chunk[4096];
  ssize_t count;
  while ((count = ::read(output_fd_, chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<std::size_t>(count));
  return text;
}

int ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  // An end by a signal is reported as in a shell: SIGTERM, 15, gives 143.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return *exit_code_;
}

ChildResult run_to_end(ChildCommand command) {
  command.capture_output = true;
  ChildProcess child(command);
  // Read before waiting: a child that fills the pipe would block, and wait would never return.
  std::string output = child.read_to_end();
  const int exit_code = child.wait();
  return {exit_code, std::move(output)};
}

HelperMode::HelperMode(std::string name, std::function<int()> body) {
  helper_modes().emplace(std::move(name), std::move(body));
}

ChildCommand helper_command(std::string_view mode, const EnvironmentChanges& changes) {
  EnvironmentChanges all = changes;
  // Added last, so it overrides a mode named in the changes.
  all.emplace_back(kHelperModeVariable, std::string(mode));
  return {{std::filesystem::read_symlink("/proc/self/exe")}, environment_with(all)};
}

std::optional<int> run_requested_helper_mode() {
  const char* mode = std::getenv(kHelperModeVariable);
  // Without a requested mode the caller gets nullopt, while an unknown mode gives exit code 2.
  if (!mode) return std::nullopt;
  const auto found = helper_modes().find(mode);
  if (found == helper_modes().end()) return 2;
  return found->second();
}

}  // namespace velmora_test
