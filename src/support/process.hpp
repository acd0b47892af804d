// Child processes: started with an explicit argument vector (never through a
// shell), then either waited for or detached, or run to their end with their
// output captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kivor {

enum class ChildStream { inherit, null_device };

struct ProcessOptions {
  ChildStream standard_input = ChildStream::inherit;
  ChildStream standard_output = ChildStream::inherit;
  ChildStream standard_error = ChildStream::inherit;
};

// Starts `program` with `arguments` (argv[0] is the program itself). A program
// name without "/" is looked up on PATH; one with "/" is started by its path.
// Answers the child's pid, or the operating system's error text of the start
// (a missing program gives the text of ENOENT).
[[nodiscard]] std::expected<pid_t, std::string> start_process(const std::string& program,
                                                              const std::vector<std::string>& arguments,
                                                              const ProcessOptions& options = {});

// A variable set for a child on top of the shell's own environment; a name
// that the shell has already gets the new value.
struct EnvironmentVariable {
  std::string name;
  std::string value;
};

// What a child run by run_capturing_output left behind.
struct CapturedOutput {
  int exit_code;  // as wait_for_process gives it
  std::string standard_output;
  std::string standard_error;
};

// Starts `program` as start_process does, with standard input as given and
// standard output and standard error each captured through a pipe; reads both
// to their end, then waits for the child, with no time limit. Answers the
// operating system's error text when it cannot start, read or wait.
[[nodiscard]] std::expected<CapturedOutput, std::string> run_capturing_output(
    const std::string& program, const std::vector<std::string>& arguments, ChildStream standard_input,
    const std::vector<EnvironmentVariable>& extra_environment = {});

// Waits for a child started by start_process: its exit code, or -1 when a
// signal ended it.
[[nodiscard]] std::expected<int, std::string> wait_for_process(pid_t pid);

// Waits at most `limit` for a child started by start_process: its exit code
// (-1 when a signal ended it), or none when it still runs after `limit`; such a
// child is detached.
[[nodiscard]] std::optional<int> wait_for_process_at_most(pid_t pid, std::chrono::milliseconds limit);

// Gives up on a child: nobody waits for it, and GLib's default main context
// reaps it when it ends so that it does not linger as a zombie.
void detach_process(pid_t pid);

}  // namespace kivor
