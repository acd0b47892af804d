#include "solvak/catalogue.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "downloads/downloads.hpp"
#include "support.hpp"

namespace kivor {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class CatalogueInstall : public testing::SandboxTest {
 protected:
  fs::path download(const std::string& name, std::string_view bytes = "program bytes") {
    auto path = begin_solvak_download(slot_, caller_, name, bytes.size());
    EXPECT_TRUE(path) << path.error();
    EXPECT_TRUE(append_solvak_chunk(slot_, caller_, testing::encode_base64(bytes)));
    return path.value_or("");
  }

  // What kivor_solvak_install does with the slot and the kind; remembers where the download was taken to.
  std::expected<InstallOutcome, std::string> install(std::string_view kind = "") {
    auto taken = take_complete_solvak_download(slot_, caller_);
    if (!taken) return std::unexpected(taken.error());
    taken_ = *taken;
    return install_solvak_package(*taken, kind);
  }

  // The taken download and the folder it was moved into are gone.
  bool taken_is_gone() const { return !taken_.empty() && !fs::exists(taken_) && !fs::exists(taken_.parent_path()); }

  bool slot_is_empty() {
    std::lock_guard lock(slot_.mutex);
    return !slot_.path;
  }

  fs::path applications() const { return home_ / "Applications"; }

  SolvakSlot slot_;
  const SolvakCaller caller_{"main", [](std::string_view) { return true; }};
  fs::path taken_;
};

TEST_F(CatalogueInstall, NothingToInstallBeforeABeginOrTwice) {
  EXPECT_EQ(install().error(), "no download in progress");
  download("Chat-1.0.AppImage");
  ASSERT_TRUE(install());
  EXPECT_EQ(install().error(), "no download in progress");
}

TEST_F(CatalogueInstall, NothingToInstallAfterACancel) {
  fs::path path = download("Chat-1.0.AppImage");
  ASSERT_TRUE(cancel_solvak_download(slot_, caller_));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(install().error(), "no download in progress");
}

TEST_F(CatalogueInstall, AnIncompleteDownloadIsRemoved) {
  auto path = begin_solvak_download(slot_, caller_, "Chat.AppImage", 100);
  ASSERT_TRUE(path);
  ASSERT_TRUE(append_solvak_chunk(slot_, caller_, "QUJD"));
  EXPECT_EQ(install().error(), "incomplete download");
  EXPECT_FALSE(fs::exists(*path));
  EXPECT_TRUE(slot_is_empty());
  std::lock_guard lock(slot_.mutex);
  EXPECT_EQ(slot_.total, 100u) << "the counts stay until the next begin";
  EXPECT_EQ(slot_.received, 3u);
}

TEST_F(CatalogueInstall, AnAppImageLandsInApplicationsAsAnExecutable) {
  fs::path path = download("Chat-1.0.AppImage");
  auto outcome = install();
  ASSERT_TRUE(outcome) << outcome.error();
  fs::path installed = applications() / "Chat-1.0.AppImage";
  EXPECT_EQ(outcome->exit, 0);
  EXPECT_EQ(outcome->path, installed.string());
  EXPECT_EQ(nlohmann::json(*outcome).dump(), R"({"exit":0,"path":")" + installed.string() + R"("})");
  EXPECT_EQ(read_file(installed), "program bytes");
  EXPECT_EQ(testing::file_mode(installed), 0755u);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(taken_is_gone());
  EXPECT_TRUE(slot_is_empty());
}

TEST_F(CatalogueInstall, AnAppImageReplacesAnEarlierCopy) {
  fs::create_directories(applications());
  write_file(applications() / "Chat.AppImage", "old version");
  download("Chat.AppImage", "new version");
  ASSERT_TRUE(install());
  EXPECT_EQ(read_file(applications() / "Chat.AppImage"), "new version");
}

TEST_F(CatalogueInstall, TheKindAppImageWinsOverTheName) {
  put_fakes_on_path({"pkexec"});
  download("tool.deb");
  auto outcome = install("AppImage");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->path, (applications() / "tool.deb").string());
  EXPECT_TRUE(fake_calls().empty());

  download("setup.exe");
  outcome = install("APPIMAGE");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->path, (applications() / "setup.exe").string());
}

TEST_F(CatalogueInstall, AnythingElseIsAnUnknownKindAndStays) {
  download("setup.exe");
  EXPECT_EQ(install("deb").error(), "unknown package kind");
  EXPECT_TRUE(fs::exists(taken_));
  EXPECT_TRUE(slot_is_empty());
}

TEST_F(CatalogueInstall, ADebianPackageGoesThroughPkexecAndIsRemovedWhateverItsEnd) {
  put_fakes_on_path({"pkexec"});
  struct Ending {
    const char* variable;
    const char* value;
    int exit;
  };
  std::vector<std::string> calls;
  for (Ending ending : {Ending{"KIVOR_FAKE_EXIT", "0", 0}, Ending{"KIVOR_FAKE_EXIT", "126", 126},
                        Ending{"KIVOR_FAKE_SIGNAL", "KILL", -1}}) {
    environment_.set(ending.variable, ending.value);
    fs::path path = download("tool.deb");
    auto outcome = install();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exit, ending.exit);
    EXPECT_EQ(nlohmann::json(*outcome).dump(), R"({"exit":)" + std::to_string(ending.exit) + "}");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(taken_is_gone());
    EXPECT_EQ(taken_.parent_path().parent_path(), tmp_ / "kivor-solvak");
    EXPECT_EQ(taken_.filename(), "tool.deb");
    calls.push_back("pkexec [apt-get] [install] [-y] [" + taken_.string() + "]");
    environment_.set(ending.variable, std::nullopt);
  }
  EXPECT_EQ(fake_calls(), calls);
  EXPECT_EQ(fake_streams(), fs::read_symlink("/proc/self/fd/0").string() + " " +
                                fs::read_symlink("/proc/self/fd/1").string() + " " +
                                fs::read_symlink("/proc/self/fd/2").string());
}

TEST_F(CatalogueInstall, WithoutPkexecTheDownloadStays) {
  empty_path();
  download("tool.deb");
  EXPECT_EQ(install().error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(taken_));
  EXPECT_TRUE(slot_is_empty());
}

TEST_F(CatalogueInstall, AnUnusableHomeIsNoHome) {
  for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>(""),
                                          std::optional<std::string>("/tmp/\xff")}) {
    environment_.set("HOME", home);
    download("Chat.AppImage");
    EXPECT_EQ(install().error(), "no home");
    EXPECT_TRUE(fs::exists(taken_));
    EXPECT_TRUE(slot_is_empty());
  }
}

TEST_F(CatalogueInstall, FolderOrCopyFailuresKeepTheDownload) {
  write_file(applications(), "not a folder");
  download("Chat.AppImage");
  EXPECT_EQ(install().error(), "Not a directory (os error 20)");
  EXPECT_TRUE(fs::exists(taken_));

  fs::remove(applications());
  fs::create_directories(applications() / "Chat.AppImage");
  download("Chat.AppImage");
  auto copied = install();
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "Invalid argument (os error 22)");  // the destination is no regular file
  EXPECT_TRUE(fs::exists(taken_));
  EXPECT_TRUE(slot_is_empty());
}

TEST_F(CatalogueInstall, OnlyTheWindowThatBeganCanInstall) {
  fs::path path = download("Chat.AppImage");
  const SolvakCaller other{"other", [](std::string_view) { return true; }};
  EXPECT_EQ(take_complete_solvak_download(slot_, other).error(), OTHER_WINDOWS_DOWNLOAD);
  EXPECT_EQ(read_file(path), "program bytes");
  ASSERT_TRUE(install());
  EXPECT_EQ(read_file(applications() / "Chat.AppImage"), "program bytes");
}

TEST_F(CatalogueInstall, ABeginOfTheSameNameDuringAnInstallMakesANewFile) {
  fs::path path = download("tool.deb", "package being installed");
  auto taken = take_complete_solvak_download(slot_, caller_);
  ASSERT_TRUE(taken) << taken.error();
  // The page begins its next download before the package tool has read the first.
  EXPECT_EQ(download("tool.deb", "next package"), path);
  EXPECT_EQ(read_file(*taken), "package being installed");
  put_fakes_on_path({"pkexec"});
  ASSERT_TRUE(install_solvak_package(*taken, ""));
  EXPECT_FALSE(fs::exists(*taken));
  EXPECT_EQ(read_file(path), "next package") << "the install removes only what it took";
  ASSERT_TRUE(install());
  EXPECT_EQ(fake_calls(2).size(), 2u);
}

TEST_F(CatalogueInstall, APathWithoutAFileNameIsABadName) {
  EXPECT_EQ(install_solvak_package(tmp_ / "somewhere/", "appimage").error(), "bad name");
}

// ---------------------------------------------------------------------------

struct NameCase {
  std::string file_name;
  std::string display_name;
  std::string version;
};

void PrintTo(const NameCase& name_case, std::ostream* out) { *out << name_case.file_name; }

class ProgramNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProgramNames, GiveDisplayNameAndVersion) {
  EXPECT_EQ(program_display_name(GetParam().file_name), GetParam().display_name);
  EXPECT_EQ(program_version(GetParam().file_name), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramNames,
    ::testing::Values(NameCase{"Chat-1.4.2-x86_64.AppImage", "Chat-1.4.2-x86_64", "1.4.2"},
                      NameCase{"Tool_2.AppImage", "Tool_2", "2"}, NameCase{"Viewer.AppImage", "Viewer", ""},
                      NameCase{"App-.5.AppImage", "App-.5", ""},
                      NameCase{"Player-x86_64.AppImage", "Player-x86_64", "64"},
                      NameCase{"Chat.AppImage.AppImage", "Chat", ""},
                      NameCase{"chat.appimage", "chat.appimage", ""},
                      NameCase{"GAME.APPIMAGE", "GAME.APPIMAGE", ""},
                      NameCase{"v3..1...AppImage", "v3..1..", "3..1"}, NameCase{".AppImage", "", ""}));

class InstalledPrograms : public testing::SandboxTest {
 protected:
  fs::path applications() const { return home_ / "Applications"; }
};

TEST_F(InstalledPrograms, ListsTheAppImagesOfTheFolder) {
  fs::create_directories(applications() / "Folder.AppImage");
  for (const char* name :
       {"Chat-1.4.2-x86_64.AppImage", "GAME.APPIMAGE", "notes.txt", "Chat.AppImage.AppImage"}) {
    write_file(applications() / name, "x");
  }
  std::vector<nlohmann::json> listed;
  for (const InstalledProgram& program : list_installed_programs()) listed.push_back(program);
  std::ranges::sort(listed, {},
                    [](const nlohmann::json& program) { return program["key"].get<std::string>(); });

  auto entry = [&](const std::string& key, const std::string& name, const std::string& version) {
    return nlohmann::json{
        {"key", key}, {"location", (applications() / key).string()}, {"name", name}, {"version", version}};
  };
  EXPECT_EQ(listed, (std::vector<nlohmann::json>{
                        entry("Chat-1.4.2-x86_64.AppImage", "Chat-1.4.2-x86_64", "1.4.2"),
                        entry("Chat.AppImage.AppImage", "Chat", ""), entry("Folder.AppImage", "Folder", ""),
                        entry("GAME.APPIMAGE", "GAME.APPIMAGE", "")}));
  EXPECT_EQ(listed.front().dump(), R"({"key":"Chat-1.4.2-x86_64.AppImage","location":")" +
                                       (applications() / "Chat-1.4.2-x86_64.AppImage").string() +
                                       R"(","name":"Chat-1.4.2-x86_64","version":"1.4.2"})");
}

TEST_F(InstalledPrograms, NothingWithoutHomeOrFolder) {
  EXPECT_TRUE(list_installed_programs().empty());
  write_file(applications(), "not a folder");
  EXPECT_TRUE(list_installed_programs().empty());
  fs::remove(applications());
  fs::create_directories(applications());
  write_file(applications() / "Chat.AppImage", "x");
  environment_.set("HOME", std::nullopt);
  EXPECT_TRUE(list_installed_programs().empty());
}

// ---------------------------------------------------------------------------

class Launch : public testing::SandboxTest {
 protected:
  fs::path install_program(const fs::path& relative) {
    fs::path path = home_ / relative;
    fs::create_directories(path.parent_path());
    fs::copy_file(testing::fake_tool(), path);
    return path;
  }
};

TEST_F(Launch, StartsAnInstalledProgramWithoutArgumentsInQuotesOrNot) {
  fs::path program = install_program("Applications/Kivor-Chat.AppImage");
  ASSERT_TRUE(kivor_solvak_launch(program.string()));
  ASSERT_TRUE(kivor_solvak_launch("\"\"" + program.string() + "\""));
  EXPECT_EQ(fake_calls(2), std::vector<std::string>(2, "Kivor-Chat.AppImage"));
  std::string own_streams = fs::read_symlink("/proc/self/fd/0").string() + " " +
                            fs::read_symlink("/proc/self/fd/1").string() + " " +
                            fs::read_symlink("/proc/self/fd/2").string();
  EXPECT_EQ(fake_streams(), own_streams);
}

TEST_F(Launch, ThePlatformWordMayStandAnywhereInAnyCaseOrInPersian) {
  // U+212A KELVIN SIGN lower-cases to "k".
  for (const char* relative : {"KIVOR/Chat.AppImage", "apps/کیوار.AppImage", "\u212Aivor/x"}) {
    ASSERT_TRUE(kivor_solvak_launch(install_program(relative).string())) << relative;
  }
  EXPECT_EQ(fake_calls(3).size(), 3u);
}

TEST_F(Launch, RefusesPathsThatNameNoKivorProgram) {
  EXPECT_EQ(kivor_solvak_launch("/usr/bin/true").error(), "not a Kivor program");
  EXPECT_EQ(kivor_solvak_launch("\"\"").error(), "not a Kivor program");
  EXPECT_EQ(kivor_solvak_launch((home_ / "Applications/Kivor-None.AppImage").string()).error(),
            "not installed");
  EXPECT_EQ(kivor_solvak_launch(std::string("/kivor/\0/usr/bin/true", 21)).error(), "not installed");
}

TEST_F(Launch, AFolderPassesTheChecksButCannotBeStarted) {
  fs::create_directories(home_ / "kivor-folder");
  EXPECT_EQ(kivor_solvak_launch((home_ / "kivor-folder").string()).error(),
            "Permission denied (os error 13)");
}

TEST_F(Launch, ABareNameIsTheFileInTheWorkingFolderNotAProgramOnPath) {
  put_fakes_on_path({"kivor-tool"});
  fs::path program = install_program("kivor-tool");
  fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);  // the checked file cannot run
  fs::path old_folder = fs::current_path();
  fs::current_path(home_);
  auto launched = kivor_solvak_launch("kivor-tool");
  fs::current_path(old_folder);
  EXPECT_EQ(launched.error(), "Permission denied (os error 13)");
  EXPECT_TRUE(fake_calls().empty());
}

TEST_F(Launch, TheTestsAndTheStartLookAtTheCanonicalPath) {
  fs::create_directories(home_ / "kivor-solvak");
  fs::create_symlink("/usr/bin/true", home_ / "Kivor-Link.AppImage");
  std::string climbing = (home_ / "kivor-solvak").string();
  for (int i = 0; i < 40; ++i) climbing += "/..";
  for (const std::string& path : {climbing + "/usr/bin/true", (home_ / "Kivor-Link.AppImage").string()}) {
    EXPECT_EQ(kivor_solvak_launch(path).error(), "not a Kivor program") << path;
  }
  EXPECT_EQ(kivor_solvak_launch(climbing + "/usr/bin/kivor-missing").error(), "not installed");

  // A link with the word to a program with the word starts the program itself.
  fs::path program = install_program("Applications/Kivor-Chat.AppImage");
  fs::create_symlink(program, home_ / "kivor-shortcut");
  ASSERT_TRUE(kivor_solvak_launch((home_ / "kivor-shortcut").string()));
  ASSERT_TRUE(kivor_solvak_launch((home_ / "kivor-solvak" / ".." / "Applications" / "Kivor-Chat.AppImage").string()));
  EXPECT_EQ(fake_calls(2), std::vector<std::string>(2, "Kivor-Chat.AppImage"));
}

TEST_F(Launch, TheProgramGetsOnlyTheThreeStandardDescriptors) {
  fakes_->record_descriptors();
  const int stray = ::open("/dev/null", O_RDONLY);  // no close-on-exec, as a library might leave it
  ASSERT_GE(stray, 3);
  ASSERT_TRUE(kivor_solvak_launch(install_program("Applications/Kivor-Chat.AppImage").string()));
  EXPECT_EQ(fakes_->last_descriptors(), "0 1 2");
  EXPECT_EQ(fake_calls(1).size(), 1u);  // the detached program is done before its folder goes
  ::close(stray);
}

}  // namespace
}  // namespace kivor
