// The remote-desktop commands from a page through the shell's real dispatch,
// as this build answers them: the vorpel build keeps the gate closed, the
// remote-desktop panel's build (scripts/test.sh builds that one too) opens it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "fake_programs.hpp"
#include "harness.hpp"
#include "kivor/settings.hpp"
#include "remote/remote_engine.hpp"

namespace kivor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::invoke;
using test::open_page;
using test::run_app;

const json CLOSED = test::refused("not the remote-desktop app");

class RemoteDispatch : public test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    fakes_.emplace(root_ / "fakes", env_);
    fakes_->put_on_path({"pkexec", "systemctl"});
    env_.set("APPDIR", std::nullopt);
    env_.set("KIVOR_FAKE_OUTPUT", (root_ / "engine-output").string());
    std::ofstream(root_ / "engine-output") << "Kivor remote desktop engine\n{\"service\":true,\"id\":\"481 220\"}\n";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(engine().parent_path(), ignored);
    fakes_.reset();
    TempHomeTest::TearDown();
  }

  // The first place the shell looks: beside the running program (this test
  // program, alone in its folder).
  static fs::path engine() { return rd_engine_locations().front(); }
  static void install_engine() {
    fs::create_directories(engine().parent_path());
    fs::copy_file(FakePrograms::fixture("fake-engine"), engine(), fs::copy_options::overwrite_existing);
  }

  // The four commands, one after another, from the panel page of this build in `main`.
  json call_all_four() {
    json answers = json::array();
    run_app([&](casement::AppHandle& app) {
      auto main = open_page(app, "main", std::string(DEFAULT_PANEL_URL));
      answers.push_back(invoke(main, "kivor_rd_info"));
      answers.push_back(invoke(main, "kivor_rd_new_password"));
      answers.push_back(invoke(main, "kivor_rd_set_password", {{"password", "ob7-zq;$HOME"}}));
      answers.push_back(invoke(main, "kivor_rd_start"));
    });
    return answers;
  }

  std::optional<FakePrograms> fakes_;
};

TEST_F(RemoteDispatch, TheGateOfThisBuildDecidesEveryCommand) {
  install_engine();
  const json answers = call_all_four();
  if (!is_remote_desktop_build()) {
    EXPECT_EQ(answers, json::array({CLOSED, CLOSED, CLOSED, CLOSED}));
    EXPECT_TRUE(fakes_->calls().empty());
    return;
  }
  EXPECT_EQ(answers, json::array({test::answered({{"id", "481 220"}, {"installed", true}, {"service", true}}),
                                  test::answered(nullptr), test::answered(nullptr), test::answered(nullptr)}));
  const std::string appdir = " APPDIR=" + engine().parent_path().string();
  EXPECT_EQ(fakes_->calls(4), (std::vector<std::string>{
                                  "kivorremotedesktop [--kivor-info]" + appdir,
                                  "kivorremotedesktop [--kivor-new-password]" + appdir,
                                  "pkexec [" + engine().string() + "] [--password] [ob7-zq;$HOME]",
                                  "systemctl [--user] [start] [kivor-remote-desktop.service]",
                              }));
}

TEST_F(RemoteDispatch, WithoutAnEngineOnlyStartRunsInAnOpenBuild) {
  const json answers = call_all_four();
  if (!is_remote_desktop_build()) {
    EXPECT_EQ(answers, json::array({CLOSED, CLOSED, CLOSED, CLOSED}));
    return;
  }
  const json not_installed = test::refused("engine not installed");
  EXPECT_EQ(answers, json::array({test::answered({{"installed", false}}), not_installed, not_installed,
                                  test::answered(nullptr)}));
  EXPECT_EQ(fakes_->calls(1),
            std::vector<std::string>{"systemctl [--user] [start] [kivor-remote-desktop.service]"});
}

}  // namespace
}  // namespace kivor
