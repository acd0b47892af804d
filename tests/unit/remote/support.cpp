#include "support.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kivor::testing {
namespace fs = std::filesystem;

void RemoteSandbox::SetUp() {
  engine_output_ = root_ / "engine-output";
  environment_.set("PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  environment_.set("APPDIR", std::nullopt);
  environment_.set("KIVOR_FAKE_OUTPUT", engine_output_.string());
  fakes_.emplace(root_ / "fakes", environment_);
  engine_prints("");
}

void RemoteSandbox::TearDown() {
  fakes_.reset();
  environment_.restore();
}

void RemoteSandbox::put_fakes_on_path() { fakes_->put_on_path({"pkexec", "systemctl"}); }

void RemoteSandbox::empty_path() { fakes_->empty_path(); }

fs::path RemoteSandbox::install_engine(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::copy_file(fixture_program("fake-engine"), path);
  return path;
}

void RemoteSandbox::engine_prints(std::string_view bytes) { write_file(engine_output_, bytes); }

RdSetup RemoteSandbox::open_setup() const {
  return {.remote_desktop_build = true,
          .engine_locations = {engine_location(0), engine_location(1), engine_location(2)}};
}

fs::path RemoteSandbox::engine_location(int index) const {
  const char* folders[] = {"shell/engine", "opt/kivor-remote-desktop", "usr/bin"};
  return root_ / folders[index] / RD_ENGINE_FILE_NAME;
}

std::vector<std::string> RemoteSandbox::fake_calls() const { return fakes_->calls(); }

std::string RemoteSandbox::fake_streams() const { return fakes_->last_streams(); }

fs::path fixture_program(std::string_view name) { return FakePrograms::fixture(std::string(name)); }

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kivor::testing
