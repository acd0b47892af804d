#include "support.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kivor::testing {
namespace fs = std::filesystem;

void SandboxTest::SetUp() {
  tmp_ = root_ / "tmp";
  home_ = root_ / "home";
  fs::create_directories(tmp_);
  fs::create_directories(home_);
  environment_.set("TMPDIR", tmp_.string());
  environment_.set("HOME", home_.string());
  environment_.set("PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  fakes_.emplace(root_ / "fakes", environment_);
}

void SandboxTest::TearDown() {
  fakes_.reset();
  environment_.restore();
}

void SandboxTest::put_fakes_on_path(const std::vector<std::string>& programs) { fakes_->put_on_path(programs); }

void SandboxTest::empty_path() { fakes_->empty_path(); }

std::vector<std::string> SandboxTest::fake_calls(std::size_t count) const { return fakes_->calls(count); }

std::string SandboxTest::fake_streams() const { return fakes_->last_streams(); }

fs::path fake_tool() { return FakePrograms::fixture("fake-tool"); }

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

unsigned file_mode(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    std::size_t left = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      group = group << 8 | (i < left ? static_cast<unsigned char>(bytes[at + i]) : 0);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      text += i <= left ? alphabet[(group >> (18 - 6 * i)) & 63] : '=';
    }
  }
  return text;
}

}  // namespace kivor::testing
