#include "fake_programs.hpp"

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

FakePrograms::FakePrograms(fs::path folder, ScopedEnv& env)
    : folder_(std::move(folder)), log_(folder_ / "fake-calls.log"), streams_(folder_ / "fake-streams.txt"),
      descriptors_(folder_ / "fake-descriptors.txt"), env_(env) {
  fs::create_directories(folder_);
  env_.set("KIVOR_FAKE_LOG", log_.string());
  env_.set("KIVOR_FAKE_STREAMS", streams_.string());
  env_.set("KIVOR_FAKE_EXIT", std::nullopt);
  env_.set("KIVOR_FAKE_SIGNAL", std::nullopt);
  env_.set("KIVOR_FAKE_DESCRIPTORS", std::nullopt);
}

void FakePrograms::put_on_path(const std::vector<std::string>& names) {
  // The counter gives each call a new folder, bin-1 then bin-2, so earlier links neither clash
  // with the new ones nor stay on PATH.
  const fs::path bin = folder_ / ("bin-" + std::to_string(++folders_));
  fs::create_directories(bin);
  for (const auto& name : names) fs::create_symlink(fixture("fake-tool"), bin / name);
  env_.set("PATH", bin.string() + ":/usr/bin:/bin");
}

void FakePrograms::empty_path() {
  const fs::path bin = folder_ / ("bin-" + std::to_string(++folders_));
  fs::create_directories(bin);
  env_.set("PATH", bin.string());
}

std::vector<std::string> FakePrograms::calls(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    std::vector<std::string> lines;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // A count of 0 returns the first reading at once, empty if there is no log yet. Past the
    // deadline the lines found so far are returned, so the caller must check how many came.
    if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string FakePrograms::last_streams() const {
  std::ifstream file(streams_);
  std::string line;
  std::getline(file, line);
  return line;
}

void FakePrograms::record_descriptors() { env_.set("KIVOR_FAKE_DESCRIPTORS", descriptors_.string()); }

std::string FakePrograms::last_descriptors() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string line;
  while (line.empty() && std::chrono::steady_clock::now() < deadline) {
    std::ifstream file(descriptors_);
    std::getline(file, line);
    if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return line;
}

fs::path FakePrograms::fixture(const std::string& name) { return fs::path(KIVOR_FIXTURES_DIR) / "bin" / name; }
