// Temporary directories, child processes and helper modes for the velmora tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <concepts>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "temp_dir.hpp"

namespace velmora_test {

// The base of a table row: its name names the test case and shows in failures.
struct NamedCase {
  const char* name;

  template <class Row>
  requires std::derived_from<Row, NamedCase>
  friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
};

// Names each parameterised test after its row.
struct CaseName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};

using ::TempDir;

void write_file(const std::filesystem::path& path, std::string_view content);
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// This process's environment with `changes` applied: a value sets the variable, none
// removes it.
[[nodiscard]] std::vector<std::string> environment_with(const EnvironmentChanges& changes);

struct ChildCommand {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH unless it holds a "/"
  std::vector<std::string> environment = environment_with({});
  bool pipe_stdin = false;
  bool capture_output = false;  // standard output and error together; else both go nowhere
};

// A child started with fork and exec. It is sent SIGTERM when this process dies, and
// when this value is destroyed before the child ended.
class ChildProcess {
 public:
  explicit ChildProcess(const ChildCommand& command);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  void write_stdin(std::string_view text);
  void close_stdin();
  // The next line of output without its line feed; none at the end or after `timeout`.
  [[nodiscard]] std::optional<std::string> read_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  [[nodiscard]] std::string read_to_end();
  // The exit code, or 128 plus the signal that ended the child.
  int wait();

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int output_fd_ = -1;
  std::string pending_output_;
  std::optional<int> exit_code_;
};

struct ChildResult {
  int exit_code;
  std::string output;
};

// Runs `command` to its end, capturing its output.
[[nodiscard]] ChildResult run_to_end(ChildCommand command);

// Helper modes: this test program started again to play a second process. A mode is
// registered where its test lives and is run by main() instead of the tests.
class HelperMode {
 public:
  HelperMode(std::string name, std::function<int()> body);
};

// The command that starts this program in helper mode `mode`, with `changes` to its environment.
[[nodiscard]] ChildCommand helper_command(std::string_view mode, const EnvironmentChanges& changes = {});

// Runs the helper mode named by the environment, if any; main() exits with its code.
[[nodiscard]] std::optional<int> run_requested_helper_mode();

}  // namespace velmora_test
