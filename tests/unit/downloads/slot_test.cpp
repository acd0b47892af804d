#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "downloads/downloads.hpp"
#include "support.hpp"

namespace kivor {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// ---------------------------------------------------------------------------
// begin, chunk and cancel on the catalogue slot, with real files

struct Step {
  enum Operation { begin, chunk, cancel, close } operation;
  std::string argument;  // the file name of a begin, the text of a chunk
  std::optional<std::uint64_t> total;
  std::string answer;  // a begin's file relative to TMPDIR, a chunk's count, "null", or the error text
  std::string window = "main";  // the calling window; the one that closes
};

struct SlotCase {
  std::string name;
  std::vector<Step> steps;
  std::optional<std::string> path;  // relative to TMPDIR
  std::uint64_t total;
  std::uint64_t received;
  std::map<std::string, std::string> files;  // the download folder's files and what they hold
};

void PrintTo(const SlotCase& slot_case, std::ostream* out) { *out << slot_case.name; }

Step begin(std::string name, std::optional<std::uint64_t> total, std::string answer) {
  return {Step::begin, std::move(name), total, std::move(answer)};
}
Step chunk(std::string text, std::string answer) {
  return {Step::chunk, std::move(text), {}, std::move(answer)};
}
Step cancel(std::string answer = "null") { return {Step::cancel, "", {}, std::move(answer)}; }
// The window labelled `window` closes.
Step close(std::string window) { return {Step::close, "", {}, "", std::move(window)}; }
// `step` called from the window labelled `window`.
Step from(std::string window, Step step) {
  step.window = std::move(window);
  return step;
}

class SlotStates : public testing::SandboxTest, public ::testing::WithParamInterface<SlotCase> {
 protected:
  std::string run(const Step& step) {
    const SolvakCaller caller{step.window, [this](std::string_view label) { return !closed_.contains(label); }};
    switch (step.operation) {
      case Step::begin: {
        auto path = begin_solvak_download(slot_, caller, step.argument, step.total);
        return path ? fs::path(*path).lexically_relative(tmp_).string() : path.error();
      }
      case Step::chunk: {
        auto counts = append_solvak_chunk(slot_, caller, step.argument);
        return counts ? std::to_string(counts->received) : counts.error();
      }
      case Step::cancel: {
        auto cancelled = cancel_solvak_download(slot_, caller);
        return cancelled ? "null" : cancelled.error();
      }
      case Step::close:
        closed_.insert(step.window);
        return "";
    }
    return {};
  }

  std::map<std::string, std::string> download_files() const {
    std::map<std::string, std::string> files;
    if (!fs::exists(tmp_ / SOLVAK_FOLDER)) return files;
    for (const auto& entry : fs::directory_iterator(tmp_ / SOLVAK_FOLDER)) {
      files[entry.path().filename().string()] = read_file(entry.path());
    }
    return files;
  }

  SolvakSlot slot_;
  std::set<std::string, std::less<>> closed_;
};

TEST_P(SlotStates, FollowTheSteps) {
  const SlotCase& slot_case = GetParam();
  for (std::size_t i = 0; i < slot_case.steps.size(); ++i) {
    EXPECT_EQ(run(slot_case.steps[i]), slot_case.steps[i].answer) << "step " << i;
  }
  std::lock_guard lock(slot_.mutex);
  std::optional<std::string> path;
  if (slot_.path) path = slot_.path->lexically_relative(tmp_).string();
  EXPECT_EQ(path, slot_case.path);
  EXPECT_EQ(slot_.total, slot_case.total);
  EXPECT_EQ(slot_.received, slot_case.received);
  EXPECT_EQ(download_files(), slot_case.files);
}

const std::string A_DEB = "kivor-solvak/a.deb";
const std::string OTHER_WINDOW(OTHER_WINDOWS_DOWNLOAD);

INSTANTIATE_TEST_SUITE_P(
    Table, SlotStates,
    ::testing::Values(
        SlotCase{"ChunkBeforeBegin", {chunk("QUJD", "no download in progress")}, std::nullopt, 0, 0, {}},
        SlotCase{"BeginThenChunks",
                 {begin("a.deb", 6, A_DEB), chunk("QUJD", "3"), chunk("REVG", "6")},
                 A_DEB,
                 6,
                 6,
                 {{"a.deb", "ABCDEF"}}},
        SlotCase{"PaddingAndBlanksEndEachChunk",
                 {begin("a.deb", {}, A_DEB), chunk("QUI=", "2"), chunk("QQ", "3"), chunk("Q", "3"),
                  chunk("QU JD\n", "6"), chunk("=QUJD", "6"), chunk("QUJD=!!!", "9")},
                 A_DEB,
                 0,
                 9,
                 {{"a.deb", "ABAABCABC"}}},
        SlotCase{"BadBase64ChangesNothing",
                 {begin("a.deb", 6, A_DEB), chunk("QUJD", "3"), chunk("QU-D", "bad base64")},
                 A_DEB,
                 6,
                 3,
                 {{"a.deb", "ABC"}}},
        SlotCase{"CancelRemovesTheFile",
                 {begin("a.deb", 6, A_DEB), chunk("QUJD", "3"), cancel(),
                  chunk("QUJD", "no download in progress")},
                 std::nullopt,
                 0,
                 0,
                 {}},
        SlotCase{"CancelWithNothingInProgress", {cancel()}, std::nullopt, 0, 0, {}},
        SlotCase{"SecondBeginLeavesTheFirstFile",
                 {begin("a.deb", 9, A_DEB), chunk("QUJD", "3"),
                  begin("b.AppImage", {}, "kivor-solvak/b.AppImage"), chunk("REVG", "3")},
                 "kivor-solvak/b.AppImage",
                 0,
                 3,
                 {{"a.deb", "ABC"}, {"b.AppImage", "DEF"}}},
        SlotCase{
            "SameNameStartsAgain",
            {begin("a.deb", {}, A_DEB), chunk("QUJD", "3"), begin("a.deb", 3, A_DEB), chunk("REVG", "3")},
            A_DEB,
            3,
            3,
            {{"a.deb", "DEF"}}},
        SlotCase{"FailedBeginKeepsTheDownload",
                 {begin("a.deb", 6, A_DEB), chunk("QUJD", "3"),
                  begin("b.zip", 1, "unsupported installer kind"), begin("...", 1, "bad installer name")},
                 A_DEB,
                 6,
                 3,
                 {{"a.deb", "ABC"}}},
        // The download belongs to the window that began it.
        SlotCase{"AnotherWindowCannotBeginChunkOrCancel",
                 {begin("a.deb", 6, A_DEB), chunk("QUJD", "3"), from("other", begin("a.deb", 3, OTHER_WINDOW)),
                  from("other", begin("b.deb", 3, OTHER_WINDOW)), from("other", chunk("REVG", OTHER_WINDOW)),
                  from("other", cancel(OTHER_WINDOW)), chunk("REVG", "6")},
                 A_DEB,
                 6,
                 6,
                 {{"a.deb", "ABCDEF"}}},
        SlotCase{"AnotherWindowBeginsOnceTheDownloadIsGone",
                 {begin("a.deb", 6, A_DEB), cancel(), from("other", begin("b.deb", 3, "kivor-solvak/b.deb")),
                  chunk("QUJD", OTHER_WINDOW), from("other", chunk("REVG", "3"))},
                 "kivor-solvak/b.deb",
                 3,
                 3,
                 {{"b.deb", "DEF"}}},
        SlotCase{"AClosedWindowGivesItsDownloadUp",
                 {begin("a.deb", 6, A_DEB), chunk("QUJD", "3"), close("main"),
                  from("other", chunk("REVG", OTHER_WINDOW)), from("other", begin("b.deb", {}, "kivor-solvak/b.deb")),
                  from("other", chunk("REVG", "3"))},
                 "kivor-solvak/b.deb",
                 0,
                 3,
                 {{"a.deb", "ABC"}, {"b.deb", "DEF"}}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Where downloads go, and the failures of the file work

class Downloads : public testing::SandboxTest {
 protected:
  std::string slot_path() {
    std::lock_guard lock(slot_.mutex);
    return slot_.path ? slot_.path->string() : "";
  }
  UpdateSlot slot_;
};

TEST_F(Downloads, TemporaryDirectoryIsTmpdirOrTmp) {
  EXPECT_EQ(temporary_directory(), tmp_);
  environment_.set("TMPDIR", std::nullopt);
  EXPECT_EQ(temporary_directory(), "/tmp");
  environment_.set("TMPDIR", "");
  EXPECT_EQ(temporary_directory(), "/tmp");
}

TEST_F(Downloads, BeginMakesMissingFoldersAndAFileWithoutExecuteBits) {
  fs::path nested = tmp_ / "not" / "yet";
  environment_.set("TMPDIR", nested.string());
  auto path = begin_download(slot_, UPDATE_FOLDER, "Shell-2.0.AppImage", 10);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (nested / "kivor-update" / "Shell-2.0.AppImage").string());
  EXPECT_EQ(slot_path(), *path);
  EXPECT_TRUE(fs::is_regular_file(*path));
  EXPECT_EQ(testing::file_mode(*path) & 0111, 0u);
}

TEST_F(Downloads, ARefusedNameCreatesNothing) {
  EXPECT_EQ(begin_download(slot_, UPDATE_FOLDER, "...", {}).error(), "bad installer name");
  EXPECT_EQ(begin_download(slot_, UPDATE_FOLDER, "notes.txt", {}).error(), "unsupported installer kind");
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(Downloads, CancelEmptiesTheSlotWhenTheFileIsAlreadyGone) {
  SolvakSlot slot;
  const SolvakCaller caller{"main", [](std::string_view) { return true; }};
  auto path = begin_solvak_download(slot, caller, "tool.deb", 5);
  ASSERT_TRUE(path);
  ASSERT_TRUE(append_solvak_chunk(slot, caller, "QUJD"));
  fs::remove(*path);
  ASSERT_TRUE(cancel_solvak_download(slot, caller));
  std::lock_guard lock(slot.mutex);
  EXPECT_FALSE(slot.path);
  EXPECT_EQ(slot.total, 0u);
  EXPECT_EQ(slot.received, 0u);
}

TEST_F(Downloads, BeginAnswersTheOsErrorWhenTheFolderCannotBeMade) {
  write_file(root_ / "a-file", "x");
  environment_.set("TMPDIR", (root_ / "a-file").string());
  auto path = begin_download(slot_, UPDATE_FOLDER, "setup.exe", {});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "Not a directory (os error 20)");
  EXPECT_EQ(slot_path(), "");
}

TEST_F(Downloads, BeginAnswersTheOsErrorWhenTheFileCannotBeMade) {
  ASSERT_TRUE(begin_download(slot_, UPDATE_FOLDER, "first.deb", 3));
  fs::create_directories(tmp_ / "kivor-update" / "tool.deb");
  auto path = begin_download(slot_, UPDATE_FOLDER, "tool.deb", {});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "Is a directory (os error 21)");
  EXPECT_EQ(slot_path(), (tmp_ / "kivor-update" / "first.deb").string());
  std::lock_guard lock(slot_.mutex);
  EXPECT_EQ(slot_.total, 3u);
}

TEST_F(Downloads, ChunkAnswersTheOsErrorWhenTheFileIsGone) {
  auto path = begin_download(slot_, UPDATE_FOLDER, "setup.exe", {});
  ASSERT_TRUE(path);
  ASSERT_TRUE(append_download_chunk(slot_, "QUJD"));
  fs::remove(*path);
  auto counts = append_download_chunk(slot_, "QUJD");
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(*path));
  std::lock_guard lock(slot_.mutex);
  EXPECT_EQ(slot_.received, 3u);
}

TEST_F(Downloads, ChunkThatCannotBeWrittenKeepsTheBytesWrittenButNotTheCount) {
  auto path = begin_download(slot_, UPDATE_FOLDER, "setup.exe", {});
  ASSERT_TRUE(path);
  std::string data(20, 'z');
  // A file size limit makes the second write fail after a partial first one.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit limit = old_limit;
  limit.rlim_cur = 10;
  setrlimit(RLIMIT_FSIZE, &limit);
  auto counts = append_download_chunk(slot_, testing::encode_base64(data));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(*path), std::string(10, 'z'));
  std::lock_guard lock(slot_.mutex);
  EXPECT_EQ(slot_.received, 0u);
}

TEST_F(Downloads, RandomChunksRebuildTheFile) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(i * 7919 % 251);
  auto path = begin_download(slot_, UPDATE_FOLDER, "big.deb", data.size());
  ASSERT_TRUE(path);
  std::uint64_t sent = 0;
  for (std::size_t at = 0, length = 1; at < data.size(); at += length, length = length * 3 % 9973 + 1) {
    auto counts = append_download_chunk(slot_, testing::encode_base64(data.substr(at, length)));
    ASSERT_TRUE(counts) << counts.error();
    sent += std::min(length, data.size() - at);
    ASSERT_EQ(counts->received, sent);
    ASSERT_EQ(counts->total, data.size());
  }
  EXPECT_EQ(read_file(*path), data);
  EXPECT_EQ(check_download_complete(*path, data.size(), sent), DownloadCheck::complete);
}

// ---------------------------------------------------------------------------
// Things another local user can plant under the shared temporary directory

TEST_F(Downloads, RefusesAFolderThatIsASymbolicLink) {
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", tmp_ / "kivor-update");
  auto path = begin_download(slot_, UPDATE_FOLDER, "setup.exe", {});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(),
            "refusing download folder " + (tmp_ / "kivor-update").string() + ": it is a symbolic link");
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  EXPECT_EQ(slot_path(), "");
}

TEST_F(Downloads, RefusesAFolderThatIsADanglingSymbolicLink) {
  fs::create_directory_symlink(root_ / "not-there", tmp_ / "kivor-update");
  auto path = begin_download(slot_, UPDATE_FOLDER, "setup.exe", {});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(),
            "refusing download folder " + (tmp_ / "kivor-update").string() + ": it is a symbolic link");
  EXPECT_FALSE(fs::exists(root_ / "not-there"));
}

TEST_F(Downloads, RefusesAFolderThatIsNotAFolder) {
  write_file(tmp_ / "kivor-update", "planted");
  auto path = begin_download(slot_, UPDATE_FOLDER, "setup.exe", {});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(),
            "refusing download folder " + (tmp_ / "kivor-update").string() + ": it is not a folder");
  EXPECT_EQ(read_file(tmp_ / "kivor-update"), "planted");
}

TEST_F(Downloads, RefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  fs::create_directories(tmp_ / "kivor-update");
  ASSERT_EQ(::chown((tmp_ / "kivor-update").c_str(), 65534, 65534), 0);
  auto path = begin_download(slot_, UPDATE_FOLDER, "setup.exe", {});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(),
            "refusing download folder " + (tmp_ / "kivor-update").string() + ": it belongs to another user");
  EXPECT_TRUE(fs::is_empty(tmp_ / "kivor-update"));
}

TEST_F(Downloads, DoesNotWriteThroughASymbolicLinkAtTheFile) {
  fs::create_directories(tmp_ / "kivor-update");
  write_file(root_ / "victim", "precious");
  fs::create_symlink(root_ / "victim", tmp_ / "kivor-update" / "setup.exe");
  auto path = begin_download(slot_, UPDATE_FOLDER, "setup.exe", {});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(root_ / "victim"), "precious");
}

TEST_F(Downloads, ChunkDoesNotFollowASymbolicLinkPutInPlaceOfTheFile) {
  auto path = begin_download(slot_, UPDATE_FOLDER, "setup.exe", {});
  ASSERT_TRUE(path);
  write_file(root_ / "victim", "precious");
  fs::remove(*path);
  fs::create_symlink(root_ / "victim", *path);
  auto counts = append_download_chunk(slot_, "QUJD");
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(root_ / "victim"), "precious");
}

// ---------------------------------------------------------------------------
// Completeness and progress

struct CompletenessCase {
  std::optional<std::string> content;  // none: no file
  std::uint64_t total;
  std::uint64_t received;
  DownloadCheck result;
};

void PrintTo(const CompletenessCase& check, std::ostream* out) {
  *out << (check.content ? std::to_string(check.content->size()) + " bytes" : "no file") << ", total "
       << check.total << ", received " << check.received;
}

class Completeness : public testing::SandboxTest, public ::testing::WithParamInterface<CompletenessCase> {};

TEST_P(Completeness, ComparesFileTotalAndCount) {
  fs::path file = tmp_ / "download.deb";
  if (GetParam().content) write_file(file, *GetParam().content);
  EXPECT_EQ(check_download_complete(file, GetParam().total, GetParam().received), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Completeness,
    ::testing::Values(CompletenessCase{"0123456789", 10, 10, DownloadCheck::complete},
                      CompletenessCase{"0123456789", 0, 10, DownloadCheck::complete},
                      CompletenessCase{"0123456789", 12, 10, DownloadCheck::size_mismatch},
                      CompletenessCase{"0123456789", 9, 10, DownloadCheck::size_mismatch},
                      CompletenessCase{"0123456789a", 10, 10, DownloadCheck::incomplete},
                      CompletenessCase{"0123456789", 10, 11, DownloadCheck::incomplete},
                      CompletenessCase{"", 0, 0, DownloadCheck::incomplete},
                      CompletenessCase{std::nullopt, 0, 0, DownloadCheck::incomplete}));

struct PercentCase {
  std::uint64_t received;
  std::uint64_t total;
  std::int32_t percent;
};

void PrintTo(const PercentCase& percent, std::ostream* out) {
  *out << percent.received << " of " << percent.total;
}

class Percent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(Percent, RoundsHalvesUpAndStopsAtAHundred) {
  EXPECT_EQ(make_update_progress({GetParam().received, GetParam().total}).percent, GetParam().percent);
}

INSTANTIATE_TEST_SUITE_P(Table, Percent,
                         ::testing::Values(PercentCase{1, 8, 13}, PercentCase{1, 3, 33},
                                           PercentCase{2, 3, 67}, PercentCase{0, 10, 0},
                                           PercentCase{5, 0, -1}, PercentCase{0, 0, -1},
                                           PercentCase{150, 100, 100}, PercentCase{999, 1000, 100},
                                           PercentCase{995, 1000, 100}, PercentCase{994, 1000, 99},
                                           PercentCase{std::numeric_limits<std::uint64_t>::max(), 1, 100}));

TEST(UpdateProgressJson, KeepsItsKeyOrderWithoutBlanks) {
  EXPECT_EQ(update_progress_json(make_update_progress({1, 8})), R"({"received":1,"total":8,"percent":13})");
  EXPECT_EQ(update_progress_json(make_update_progress({5, 0})), R"({"received":5,"total":0,"percent":-1})");
}

}  // namespace
}  // namespace kivor
