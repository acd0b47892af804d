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
  std::string pattern = (fs::temp_directory_path() / "kivor-downloads-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  tmp_ = root_ / "tmp";
  home_ = root_ / "home";
  fs::create_directories(tmp_);
  fs::create_directories(home_);
  fake_log_ = root_ / "fake-calls.log";
  fake_streams_ = root_ / "fake-streams.txt";
  environment_.set("TMPDIR", tmp_.string());
  environment_.set("HOME", home_.string());
  environment_.set("PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  environment_.set("KIVOR_FAKE_LOG", fake_log_.string());
  environment_.set("KIVOR_FAKE_STREAMS", fake_streams_.string());
  environment_.set("KIVOR_FAKE_EXIT", std::nullopt);
  environment_.set("KIVOR_FAKE_SIGNAL", std::nullopt);
}

void SandboxTest::TearDown() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
  environment_.restore();
}

void SandboxTest::put_fakes_on_path(const std::vector<std::string>& programs) {
  static int folders = 0;
  fs::path bin = root_ / ("bin-" + std::to_string(++folders));
  fs::create_directories(bin);
  for (const std::string& program : programs) fs::create_symlink(fake_tool(), bin / program);
  environment_.set("PATH", bin.string() + ":/usr/bin:/bin");
}

void SandboxTest::empty_path() {
  fs::path bin = root_ / "bin-empty";
  fs::create_directories(bin);
  environment_.set("PATH", bin.string());
}

std::vector<std::string> SandboxTest::fake_calls(std::size_t count) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    std::vector<std::string> lines;
    std::istringstream text(fs::exists(fake_log_) ? read_file(fake_log_) : "");
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string SandboxTest::fake_streams() const {
  std::string streams = read_file(fake_streams_);
  if (!streams.empty() && streams.back() == '\n') streams.pop_back();
  return streams;
}

fs::path fake_tool() { return fs::path(KIVOR_FIXTURES_DIR) / "bin" / "fake-tool"; }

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
