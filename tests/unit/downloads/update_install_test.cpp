#include "downloads/update_install.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "downloads/downloads.hpp"
#include "support.hpp"

namespace kivor {
namespace {
namespace fs = std::filesystem;

class UpdateInstall : public testing::SandboxTest {
 protected:
  // A download whose bytes are the fake program, so that starting it records the call.
  fs::path download(const std::string& name) {
    std::string script = testing::read_file(testing::fake_tool());
    auto path = begin_download(slot_, UPDATE_FOLDER, name, script.size());
    EXPECT_TRUE(path) << path.error();
    EXPECT_TRUE(append_download_chunk(slot_, testing::encode_base64(script)));
    return path.value_or("");
  }

  UpdateSlot slot_;
};

TEST_F(UpdateInstall, NothingToInstallBeforeABegin) {
  auto answer = kivor_update_install(slot_);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "no download in progress");
}

TEST_F(UpdateInstall, AnAppImageIsMadeExecutableAndStartedBareWithItsOutputDiscarded) {
  fs::path path = download("Shell-2.0.AppImage");
  auto answer = kivor_update_install(slot_);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, path.string());
  EXPECT_EQ(testing::file_mode(path), 0755u);
  EXPECT_EQ(fake_calls(1), std::vector<std::string>{"Shell-2.0.AppImage"});
  EXPECT_EQ(fake_streams(), fs::read_symlink("/proc/self/fd/0").string() + " /dev/null /dev/null");
  std::lock_guard lock(slot_.mutex);
  EXPECT_EQ(slot_.path, path) << "the update slot keeps its download";
}

TEST_F(UpdateInstall, AnExeGetsTheSilentUpdateSwitches) {
  fs::path path = download("Setup.EXE");
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
  auto answer = kivor_update_install(slot_);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(fake_calls(1), std::vector<std::string>{"Setup.EXE [/S] [/UPDATE] [/R]"});
}

TEST_F(UpdateInstall, ADownloadThatCannotRunFailsToStart) {
  fs::path path = download("setup.msi");  // created without execute bits
  auto answer = kivor_update_install(slot_);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Failed to start installer: Permission denied (os error 13)");
  EXPECT_TRUE(fs::exists(path));
  std::lock_guard lock(slot_.mutex);
  EXPECT_EQ(slot_.path, path);
}

TEST_F(UpdateInstall, ADebianPackageGoesToTheDesktopOpener) {
  put_fakes_on_path({"xdg-open"});
  fs::path path = download("shell.deb");
  auto answer = kivor_update_install(slot_);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(fake_calls(1), std::vector<std::string>{"xdg-open [" + path.string() + "]"});
  EXPECT_EQ(testing::file_mode(path) & 0111, 0u);
}

TEST_F(UpdateInstall, AMissingOpenerFailsToStart) {
  empty_path();
  download("shell.deb");
  auto answer = kivor_update_install(slot_);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Failed to start installer: No such file or directory (os error 2)");
}

TEST_F(UpdateInstall, ChecksTheDownloadFirstAndKeepsIt) {
  put_fakes_on_path({"xdg-open"});
  auto path = begin_download(slot_, UPDATE_FOLDER, "shell.deb", 12);
  ASSERT_TRUE(path);
  ASSERT_TRUE(append_download_chunk(slot_, testing::encode_base64("0123456789")));
  auto mismatch = kivor_update_install(slot_);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), "size mismatch");

  fs::remove(*path);
  auto gone = kivor_update_install(slot_);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "incomplete download");
  EXPECT_TRUE(fake_calls().empty());
}

TEST_F(UpdateInstall, WithoutADeclaredTotalTheBytesReceivedDecide) {
  put_fakes_on_path({"xdg-open"});
  ASSERT_TRUE(begin_download(slot_, UPDATE_FOLDER, "shell.deb", std::nullopt));
  ASSERT_TRUE(append_download_chunk(slot_, "QUJD"));
  EXPECT_TRUE(kivor_update_install(slot_));
}

TEST(ExitAfterInstallerStart, AsksForExitCodeZeroAfterTheDelay) {
  std::promise<int> exit_code;
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(exit_after_installer_start([&](int code) { exit_code.set_value(code); }));
  auto code = exit_code.get_future();
  ASSERT_EQ(code.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(code.get(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, INSTALLER_EXIT_DELAY);
}

}  // namespace
}  // namespace kivor
