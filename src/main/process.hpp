// Child processes: started with an explicit argument vector (never through a
// shell), then either waited for or detached.
#pragma once

#include <sys/types.h>

#include <expected>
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

// Waits for a child started by start_process: its exit code, or -1 when a
// signal ended it.
[[nodiscard]] std::expected<int, std::string> wait_for_process(pid_t pid);

// Gives up on a child: nobody waits for it, and GLib's default main context
// reaps it when it ends so that it does not linger as a zombie.
void detach_process(pid_t pid);

}  // namespace kivor
