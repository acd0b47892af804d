// What the download, install and process tests share: a private temporary
// folder with TMPDIR and HOME inside it, fakes of outside programs on PATH,
// and a reference base64 encoder.
#pragma once

#include <gtest/gtest.h>

#include "fake_programs.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivor::testing {

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts fakes of `programs` (fake-tool under those names) into a fresh folder
  // that alone stands before the system's folders on PATH.
  void put_fakes_on_path(const std::vector<std::string>& programs);
  // A PATH on which no program at all is found.
  void empty_path();

  // Lines that the fakes wrote; waits (a bounded time) until `count` are there,
  // for fakes that nobody waits for.
  std::vector<std::string> fake_calls(std::size_t count = 0) const;
  // Where the last fake's standard input, output and error led.
  std::string fake_streams() const;

  TempDir temp_{"kivor-downloads-test"};
  const std::filesystem::path root_ = temp_.path();
  std::filesystem::path tmp_;   // TMPDIR
  std::filesystem::path home_;  // HOME
  std::optional<FakePrograms> fakes_;
  ScopedEnv environment_;
};

std::filesystem::path fake_tool();
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
unsigned file_mode(const std::filesystem::path& path);

std::string encode_base64(std::string_view bytes);

}  // namespace kivor::testing
