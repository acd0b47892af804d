// The real program, started as a process.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this.
extern char** environ;

namespace kivor {
namespace {

// Whoever holds one must both wait for `pid` and close `output`: either `read_all` and then
// `waitpid`, or `stop`, which does both.
struct Child {
  pid_t pid = -1;
  int output = -1;  // standard output and error together
};

// Starts the program with `arguments` and the test's environment changed by `environment` ("NAME=value", or
// "NAME" to remove it).
Child start_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry; ++entry) {
    std::string line = *entry;
    bool replaced = false;
    for (const auto& change : environment) {
      const std::string name = change.substr(0, change.find('='));
      // The `=` is part of the comparison so that a change to `LANG` does not also drop
      // `LANGUAGE=...`.
      if (line.starts_with(name + "=")) replaced = true;
    }
    if (!replaced) env_text.push_back(line);
  }
  for (const auto& change : environment) {
    if (change.find('=') != std::string::npos) env_text.push_back(change);
  }
  std::vector<char*> env, argv;
  // These pointers lead into `env_text`, which must not grow from here on: moving its strings
  // would leave them dangling.
  for (auto& line : env_text) env.push_back(line.data());
  env.push_back(nullptr);
  std::string program = KIVOR_VORPEL_BIN;
  argv.push_back(program.data());
  // A copy, because `argv` needs writable characters and `arguments` is const.
  std::vector<std::string> args = arguments;
  for (auto& argument : args) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go, or `read_all` would never see the end of the output.
  close(pipe_fds[1]);
  child.output = pipe_fds[0];
  return child;
}

// Reads until each holder of the write end has closed it, then closes `fd` itself, so `stop` must
// not be used on the same child afterwards.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

std::string command_output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
    pclose(pipe);
  }
  return text;
}

// The top-level windows of process `pid` that the window manager lists, with their titles and states.
std::vector<std::string> client_windows(pid_t pid) {
  std::vector<std::string> windows;
  const std::string list = command_output("xprop -root _NET_CLIENT_LIST 2>/dev/null");
  // Steps from one `0x` to the next, cutting each id at a comma, blank or line end: `0x2a00003,
  // 0x2c00004` gives two ids.
  for (std::size_t at = list.find("0x"); at != std::string::npos; at = list.find("0x", at + 2)) {
    const std::string id = list.substr(at, list.find_first_of(", \n", at) - at);
    const std::string properties = command_output("xprop -id " + id + " WM_NAME _NET_WM_STATE _NET_WM_PID 2>/dev/null");
    // The line end is matched too, so that process 123 is not taken for 1234.
    if (properties.find("_NET_WM_PID(CARDINAL) = " + std::to_string(pid) + "\n") != std::string::npos) {
      windows.push_back(properties);
    }
  }
  return windows;
}

std::vector<std::string> wait_for_window_of(pid_t pid) {
  std::vector<std::string> windows;
  // Gives up after 200 waits of 50 ms, about ten seconds, and then returns an empty list, which
  // fails the callers' size check.
  for (int i = 0; i < 200 && windows.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    windows = client_windows(pid);
  }
  return windows;
}

void stop(Child& child) {
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  close(child.output);
}

TEST(Program, WithoutADisplayTheToolkitFailureEndsIt) {
  Child child = start_program({}, {"DISPLAY", "WAYLAND_DISPLAY", "KIVOR_SHARED_SIGNIN=0"});
  // Read before waiting: a child blocked on a full pipe would never end.
  const std::string output = read_all(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  EXPECT_NE(output.find("Failed to initialize gtk backend!"), std::string::npos) << output;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
}

TEST(Program, EveryStartIsItsOwnMaximizedInstance) {
  // The three names without a value are removed because each would take precedence over `LANG`
  // when the language of messages is chosen.
  const std::vector<std::string> environment = {"KIVOR_SHARED_SIGNIN=0", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                                "LANG=en_US.UTF-8"};
  Child first = start_program({"HTTPS://app.kivor.ir/app/vorpel"}, environment);
  ASSERT_EQ(wait_for_window_of(first.pid).size(), 1u);
  // Started while the first still runs. If it handed its address over to the first and ended, no
  // window would carry its process id.
  Child second = start_program({"HTTPS://app.kivor.ir/app/vorpel"}, environment);
  ASSERT_EQ(wait_for_window_of(second.pid).size(), 1u);
  for (const Child* child : {&first, &second}) {
    const auto windows = client_windows(child->pid);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_NE(windows[0].find("WM_NAME(STRING) = \"Vorpel\""), std::string::npos) << windows[0];
    EXPECT_NE(windows[0].find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos) << windows[0];
  }
  // With `WNOHANG`, 0 means that the child has not ended; nothing is reaped, so `stop` can still
  // wait for it.
  EXPECT_EQ(waitpid(first.pid, nullptr, WNOHANG), 0);  // both still run
  EXPECT_EQ(waitpid(second.pid, nullptr, WNOHANG), 0);
  stop(first);
  stop(second);
}

}  // namespace
}  // namespace kivor
