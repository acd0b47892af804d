// Stand-ins for programs outside the shell (pkexec, xdg-open, which, spd-say, ...):
// tests/fixtures/bin/fake-tool linked under the names a test needs into a
// folder that stands at the head of PATH. Each call logs one line,
// "name [argument] [argument] ..."; see the script's header for the rest.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "scoped_env.hpp"

class FakePrograms {
 public:
  // Logs into `folder`; sets the fakes' variables through `env`, which restores them.
  FakePrograms(std::filesystem::path folder, ScopedEnv& env);

  // A fresh folder holding fakes of `names` goes before the system's folders on PATH.
  void put_on_path(const std::vector<std::string>& names);
  // PATH holds one empty folder: no program is found at all.
  void empty_path();

  // The logged calls; waits a bounded time until `count` are there, for
  // children that nobody waits for.
  std::vector<std::string> calls(std::size_t count = 0) const;
  // Where the last fake's standard input, output and error led.
  std::string last_streams() const;
  // From now on each fake also writes down the descriptors it was started with;
  // the last fake's, as "0 1 2" (waits a bounded time for one to be there).
  void record_descriptors();
  std::string last_descriptors() const;

  static std::filesystem::path fixture(const std::string& name);

 private:
  std::filesystem::path folder_;
  std::filesystem::path log_;
  std::filesystem::path streams_;
  std::filesystem::path descriptors_;
  ScopedEnv& env_;
  int folders_ = 0;
};
