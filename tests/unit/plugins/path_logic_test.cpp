// Path names as text: the rules of the path plugin's commands, as tables of cases.
#include <gtest/gtest.h>

#include <map>

#include "plugins/path_logic.hpp"

namespace casement::detail {
namespace {

// An answer as the test compares it: the text, or "error: " and the error.
std::string outcome(const std::expected<std::string, std::string>& answer) {
  return answer ? *answer : "error: " + answer.error();
}

TEST(PathNames, FileNameParentAndExtension) {
  struct Case {
    std::string path;
    std::optional<std::string> ext;
    std::string name, parent, extension;
  };
  const Case cases[] = {
      {"/home/user/notes.txt", std::nullopt, "notes.txt", "/home/user", "txt"},
      {"/home/user/notes.txt", "txt", "notes", "/home/user", "txt"},
      {"/home/user/notes.txt", ".txt", "notes", "/home/user", "txt"},
      {"archive.tar.gz", "tar.gz", "archive", ".", "gz"},
      {"archive.tar.gz", "zip", "archive.tar.gz", ".", "gz"},
      {"notes.txt", "otes.txt", "notes.txt", ".", "txt"},  // only a whole extension is cut
      {".txt", "txt", ".txt", ".", "error: the path `.txt` has no extension"},
      {"a//b///", std::nullopt, "b", "a", "error: the path `a//b///` has no extension"},
      {"/top", std::nullopt, "top", "/", "error: the path `/top` has no extension"},
      {"/home/.bashrc", std::nullopt, ".bashrc", "/home", "error: the path `/home/.bashrc` has no extension"},
      {"name.", std::nullopt, "name.", ".", "error: the path `name.` has no extension"},
      {"a/..", std::nullopt, "..", "a", "error: the path `a/..` has no extension"},
      {"/", std::nullopt, "error: the path `/` has no file name", "/",
       "error: the path `/` has no file name"},
      {"", std::nullopt, "error: the path `` has no file name", ".", "error: the path `` has no file name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(file_name(c.path, c.ext)), c.name) << c.path;
    EXPECT_EQ(parent_directory(c.path), c.parent) << c.path;
    EXPECT_EQ(outcome(extension(c.path)), c.extension) << c.path;
  }
}

TEST(PathNames, NormalizeFoldsWithoutTheDisk) {
  const std::map<std::string, std::string> cases = {
      {"/a/./b/../c", "/a/c"},
      {"a//b/", "a/b"},
      {"/../..", "/"},
      {"../a/../../b", "../../b"},
      {"a/..", "."},
      {"", "."},
      {"./", "."},
      {"///", "/"},
      {"/a/b/../../..", "/"},
      {"a/b/c/../../d", "a/d"},
      {"..", ".."},
      {"/x/.hidden/./y", "/x/.hidden/y"},
  };
  for (const auto& [path, normal] : cases) EXPECT_EQ(normalize_path(path), normal) << path;
}

TEST(PathNames, JoinAndResolve) {
  struct Case {
    std::vector<std::string> parts;
    std::string joined, resolved;  // resolved from /work/here
  };
  const Case cases[] = {
      {{"a", "b", "c.txt"}, "a/b/c.txt", "/work/here/a/b/c.txt"},
      {{"a/", "/b", "c"}, "/b/c", "/b/c"},  // an absolute part starts afresh
      {{"a", "", "b//"}, "a/b/", "/work/here/a/b"},
      {{"../x", "./y"}, "../x/./y", "/work/x/y"},
      {{}, ".", "/work/here"},
      {{"/"}, "/", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_paths(c.parts), c.joined) << c.joined;
    EXPECT_EQ(resolve_path(c.parts, "/work/here"), c.resolved) << c.joined;
  }
  EXPECT_TRUE(is_absolute_path("/a"));
  EXPECT_FALSE(is_absolute_path("a/b"));
  EXPECT_FALSE(is_absolute_path(""));
}

TEST(PathNames, APathInsideADirectoryStaysThere) {
  const std::map<std::string, std::string> cases = {
      {"notes/today.txt", "/home/u/.config/app/notes/today.txt"},
      {"a/../b", "/home/u/.config/app/b"},
      {"", "/home/u/.config/app"},
      {".", "/home/u/.config/app"},
      {"a/../..", "error: the path `a/../..` leads out of the directory"},
      {"../app2/x", "error: the path `../app2/x` leads out of the directory"},
      {"/etc/passwd", "error: the path `/etc/passwd` is not relative to the directory"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(outcome(path_inside("/home/u/.config/app/", path)), expected) << path;
  }
}

class NamedDirectories : public ::testing::Test {
 protected:
  std::string directory(std::string_view name) const {
    DirectorySources sources{
        .environment = [this](std::string_view variable) -> std::optional<std::string> {
          auto found = environment.find(std::string(variable));
          if (found == environment.end()) return std::nullopt;
          return found->second;
        },
        .user_dir = [this](std::string_view key) -> std::optional<std::string> {
          auto found = user_dirs.find(std::string(key));
          if (found == user_dirs.end()) return std::nullopt;
          return found->second;
        },
        .account_home = "/home/account",
        .identifier = "ir.example.app",
        .executable_directory = "/opt/app/bin",
    };
    return outcome(named_directory(name, sources));
  }

  std::map<std::string, std::string> environment{{"HOME", "/home/u"}};
  std::map<std::string, std::string> user_dirs;
};

TEST_F(NamedDirectories, FromTheDefaultsUnderHome) {
  const std::map<std::string, std::string> cases = {
      {"Home", "/home/u"},
      {"Config", "/home/u/.config"},
      {"Data", "/home/u/.local/share"},
      {"LocalData", "/home/u/.local/share"},
      {"Cache", "/home/u/.cache"},
      {"Temp", "/tmp"},
      {"Runtime", "error: the Runtime directory is not known: XDG_RUNTIME_DIR is not set"},
      {"Desktop", "/home/u/Desktop"},
      {"Document", "/home/u/Documents"},
      {"Download", "/home/u/Downloads"},
      {"Picture", "/home/u/Pictures"},
      {"Video", "/home/u/Videos"},
      {"Audio", "/home/u/Music"},
      {"Public", "/home/u/Public"},
      {"Template", "/home/u/Templates"},
      {"Font", "/home/u/.local/share/fonts"},
      {"Executable", "/home/u/.local/bin"},
      {"Resource", "/opt/app/bin"},
      {"AppConfig", "/home/u/.config/ir.example.app"},
      {"AppData", "/home/u/.local/share/ir.example.app"},
      {"AppLocalData", "/home/u/.local/share/ir.example.app"},
      {"AppCache", "/home/u/.cache/ir.example.app"},
      {"AppLog", "/home/u/.local/state/ir.example.app/logs"},
      {"home", "error: unknown directory `home`"},
      {"State", "error: unknown directory `State`"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(directory(name), expected) << name;
}

TEST_F(NamedDirectories, VariablesThenTheUserDirsFile) {
  environment = {{"HOME", "/home/u"},
                 {"XDG_CONFIG_HOME", "/cfg/"},
                 {"XDG_DATA_HOME", "relative/data"},  // not absolute: ignored
                 {"XDG_CACHE_HOME", "/var/cache/u"},
                 {"XDG_STATE_HOME", "/state"},
                 {"XDG_RUNTIME_DIR", "/run/user/1000"},
                 {"TMPDIR", "/scratch"},
                 {"XDG_MUSIC_DIR", "/media/music"}};
  user_dirs = {{"MUSIC", "/listed/music"}, {"DOWNLOAD", "/listed/downloads"}, {"VIDEOS", "films"}};
  const std::map<std::string, std::string> cases = {
      {"Config", "/cfg"},
      {"AppConfig", "/cfg/ir.example.app"},
      {"Data", "/home/u/.local/share"},
      {"Font", "/home/u/.local/share/fonts"},
      {"AppCache", "/var/cache/u/ir.example.app"},
      {"AppLog", "/state/ir.example.app/logs"},
      {"Runtime", "/run/user/1000"},
      {"Temp", "/scratch"},
      {"Audio", "/media/music"},  // the variable before the file
      {"Download", "/listed/downloads"},
      {"Video", "/home/u/Videos"},  // a relative entry is no entry
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(directory(name), expected) << name;
}

TEST_F(NamedDirectories, HomeFromTheAccountWhenHomeIsUnset) {
  environment.clear();
  EXPECT_EQ(directory("Home"), "/home/account");
  EXPECT_EQ(directory("Config"), "/home/account/.config");
}

}  // namespace
}  // namespace casement::detail
