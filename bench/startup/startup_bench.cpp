// Start-up time of the shell against a minimal WebKitGTK program. Each run
// starts one of the two fresh and times it from just before the spawn until
// it reports its first finished load; then its whole process group is ended.
// The two alternate, so that drift of the machine touches both alike.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <vector>

#include "first_load.hpp"
#include "support/os_error.hpp"
#include "report.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using kivor::os_error_text;

constexpr int WARM_UP_RUNS = 1;
constexpr int MEASURED_RUNS = 15;
constexpr double TARGET_RATIO = 1.15;
constexpr int RUN_TIMEOUT_MS = 30000;
// An upper-case scheme makes the shell show its stub page, with no network.
constexpr const char* STUB_PANEL_ARGUMENT = "HTTPS://app.kivor.ir/app/vorpel";

struct Program {
  const char* name;
  std::vector<std::string> argv;
  std::vector<double> milliseconds;
};

// The child leads a process group of its own, which holds its web processes too.
// Being a subreaper, this process reaps them all once the group is killed.
void end_process_group(pid_t leader) {
  kill(-leader, SIGKILL);
  while (waitpid(-leader, nullptr, 0) > 0 || errno == EINTR) {
  }
}

std::expected<std::string, std::string> read_line(int fd, Clock::time_point deadline) {
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::unexpected("no report within " + std::to_string(RUN_TIMEOUT_MS) + " ms");
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return std::unexpected(os_error_text(errno));
    if (polled == 0) continue;
    char c;
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(os_error_text(errno));
    if (got == 0) return std::unexpected("the program ended before it reported a load");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

// What a program wrote on its standard error, shown only when its run failed.
class ErrorLog {
 public:
  ErrorLog() : fd_(memfd_create("startup-stderr", MFD_CLOEXEC)) {}
  ~ErrorLog() {
    if (fd_ >= 0) close(fd_);
  }
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;
  int fd() const { return fd_; }
  std::string text() const {
    std::string text;
    char buffer[4096];
    ssize_t got;
    for (off_t at = 0; (got = pread(fd_, buffer, sizeof buffer, at)) > 0; at += got) text.append(buffer, got);
    return text;
  }

 private:
  int fd_;
};

std::expected<double, std::string> time_one_start(const std::vector<std::string>& argv) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  ErrorLog errors;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
  if (errors.fd() >= 0) posix_spawn_file_actions_adddup2(&actions, errors.fd(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const auto start = Clock::now();
  pid_t child = -1;
  const int failed = posix_spawn(&child, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(report[1]);
  if (failed) {
    close(report[0]);
    return std::unexpected("cannot start " + argv[0] + ": " + os_error_text(failed));
  }
  auto line = read_line(report[0], start + std::chrono::milliseconds(RUN_TIMEOUT_MS));
  const auto reported = Clock::now();
  close(report[0]);
  end_process_group(child);
  if (!line) return std::unexpected(argv[0] + ": " + line.error() + "\n" + errors.text());
  if (*line != kivor::bench::LOADED_LINE)
    return std::unexpected(argv[0] + ": " + *line + "\n" + errors.text());
  return std::chrono::duration<double, std::milli>(reported - start).count();
}

}  // namespace

int main() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The shell sets these when they are missing; set here, both programs run WebKit alike.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);

  Program shell{"shell", {SHELL_PROGRAM, STUB_PANEL_ARGUMENT}, {}};
  Program minimal{"minimal", {MINIMAL_PROGRAM}, {}};
  for (int run = 0; run < WARM_UP_RUNS + MEASURED_RUNS; ++run) {
    for (Program* program : {&shell, &minimal}) {
      auto time = time_one_start(program->argv);
      if (!time) {
        std::fprintf(stderr, "startup: %s\n", time.error().c_str());
        return 1;
      }
      if (run >= WARM_UP_RUNS) program->milliseconds.push_back(*time);
    }
  }
  const auto shell_spread = kivor::bench::spread_of(shell.milliseconds);
  const auto minimal_spread = kivor::bench::spread_of(minimal.milliseconds);
  kivor::bench::print_side("startup", shell.name, shell_spread, "ms");
  kivor::bench::print_side("startup", minimal.name, minimal_spread, "ms");
  kivor::bench::print_ratio("startup", "shell / minimal, medians",
                            shell_spread.median / minimal_spread.median, TARGET_RATIO);
  return 0;
}
