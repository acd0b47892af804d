// What the remote-desktop tests share: a private folder, fakes of the engine,
// pkexec and systemctl, and the lines that the fakes recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_engine.hpp"
#include "fake_programs.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace kivor::testing {

class RemoteSandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // PATH with fakes of pkexec and systemctl before the system's folders.
  void put_fakes_on_path();
  // A PATH on which no program at all is found.
  void empty_path();
  // Puts the fake engine at `path` (folders made as needed) and answers it.
  std::filesystem::path install_engine(const std::filesystem::path& path);
  // What the fake engine prints on standard output next.
  void engine_prints(std::string_view bytes);

  // A gate-open setup whose engine locations lie in the sandbox.
  RdSetup open_setup() const;
  std::filesystem::path engine_location(int index) const;  // 0, 1 or 2

  std::vector<std::string> fake_calls() const;
  std::string fake_streams() const;

  TempDir temp_{"kivor-remote-test"};
  const std::filesystem::path root_ = temp_.path();
  std::filesystem::path engine_output_;
  ScopedEnv environment_;
  std::optional<FakePrograms> fakes_;
};

std::filesystem::path fixture_program(std::string_view name);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kivor::testing
