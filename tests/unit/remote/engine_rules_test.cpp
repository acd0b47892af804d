// The parts of the engine commands that need no child process: the build gate,
// the engine's places, EngineInfo and the password rules.
#include <gtest/gtest.h>

#include <string>

#include "kivor/settings.hpp"
#include "remote/remote_engine.hpp"
#include "support.hpp"

namespace kivor {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

TEST(RemoteDesktopGate, OpensOnlyForAPanelAddressHoldingTheRemoteDesktopPath) {
  struct Case {
    std::string_view panel_url;
    bool open;
  };
  const Case cases[] = {
      {"https://app.kivor.ir/app/vorpel?standalone=1&sv=1.1.0.9", false},
      {"https://app.kivor.ir/app/remote-desktop?standalone=1&sv=1.1.0.9", true},
      {"https://app.kivor.ir/app/remote-desktop", true},
      {"https://app.kivor.ir/app/remote-desktop-beta", true},  // a plain substring test
      {"https://app.kivor.ir/app/vorpel?next=/app/remote-desktop", true},
      {"https://app.kivor.ir/app/Remote-Desktop", false},
      {"https://app.kivor.ir/remote-desktop", false},
      {"https://app.kivor.ir/app/remote_desktop", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_remote_desktop_panel(c.panel_url), c.open) << c.panel_url;
}

TEST(RemoteDesktopGate, IsClosedInTheVorpelPanelsBuild) {
  if (DEFAULT_PANEL_URL != "https://app.kivor.ir/app/vorpel?standalone=1&sv=1.1.0.9") {
    GTEST_SKIP() << "built for another panel: " << DEFAULT_PANEL_URL;
  }
  EXPECT_FALSE(is_remote_desktop_build());
  EXPECT_FALSE(shell_rd_setup().remote_desktop_build);
}

TEST(RdEngineLocations, BesideTheProgramThenOptThenUsrBin) {
  const fs::path program = fs::read_symlink("/proc/self/exe");
  const std::vector<fs::path> expected = {program.parent_path() / "engine" / "kivorremotedesktop",
                                          "/opt/kivor-remote-desktop/kivorremotedesktop",
                                          "/usr/bin/kivorremotedesktop"};
  EXPECT_EQ(rd_engine_locations(), expected);
  EXPECT_EQ(shell_rd_setup().engine_locations, expected);
}

class FindRdEngine : public testing::RemoteSandbox {};

TEST_F(FindRdEngine, TakesTheFirstRegularFileFollowingLinks) {
  enum class Entry { none, file, folder, link_to_file, dangling_link };
  struct Case {
    std::string name;
    Entry entries[3];
    int expected;  // index of the location found, -1 for none
  };
  const Case cases[] = {
      {"none anywhere", {Entry::none, Entry::none, Entry::none}, -1},
      {"beside the program and in /usr/bin", {Entry::file, Entry::none, Entry::file}, 0},
      {"only in /usr/bin", {Entry::none, Entry::none, Entry::file}, 2},
      {"a folder of that name does not count", {Entry::folder, Entry::none, Entry::file}, 2},
      {"only folders", {Entry::folder, Entry::folder, Entry::folder}, -1},
      {"a link to a file counts", {Entry::none, Entry::link_to_file, Entry::file}, 1},
      {"a dangling link does not", {Entry::dangling_link, Entry::none, Entry::file}, 2},
  };
  for (const Case& c : cases) {
    const fs::path case_root = root_ / "case";
    fs::remove_all(case_root);
    std::vector<fs::path> locations;
    for (int i = 0; i < 3; ++i) {
      fs::path location = case_root / std::to_string(i) / "kivorremotedesktop";
      fs::create_directories(location.parent_path());
      switch (c.entries[i]) {
        case Entry::none:
          break;
        case Entry::file:
          testing::write_file(location, "#!/bin/sh\n");
          break;
        case Entry::folder:
          fs::create_directories(location);
          break;
        case Entry::link_to_file:
          testing::write_file(case_root / "target", "#!/bin/sh\n");
          fs::create_symlink(case_root / "target", location);
          break;
        case Entry::dangling_link:
          fs::create_symlink(case_root / "missing", location);
          break;
      }
      locations.push_back(location);
    }
    auto found = find_rd_engine(locations);
    if (c.expected < 0) {
      EXPECT_FALSE(found) << c.name;
    } else {
      EXPECT_EQ(found, locations[c.expected]) << c.name;
    }
  }
}

TEST(EngineInfo, IsBuiltFromTheFirstObjectLine) {
  struct Case {
    std::string name;
    std::string output;
    std::string expected;  // compact JSON, keys in ascending byte order
  };
  const Case cases[] = {
      {"nothing printed", "", R"({"id":null,"installed":true})"},
      {"service on keeps the id", R"({"service":true,"id":"123 456 789"})",
       R"({"id":"123 456 789","installed":true,"service":true})"},
      {"service as text drops the id", R"({"service":"yes","id":"123"})",
       R"({"id":null,"installed":true,"service":"yes"})"},
      {"service off drops the id", R"({"service":false,"id":"123"})",
       R"({"id":null,"installed":true,"service":false})"},
      {"service one is not true", R"({"service":1,"id":"123"})",
       R"({"id":null,"installed":true,"service":1})"},
      {"no service inserts a null id", R"({"version":"2.1"})",
       R"({"id":null,"installed":true,"version":"2.1"})"},
      {"the engine's own installed is replaced", R"({"installed":false,"service":true,"id":7})",
       R"({"id":7,"installed":true,"service":true})"},
      {"keys come out in byte order", R"({"zeta":1,"Zeta":2,"alpha":{"b":1,"a":2}})",
       R"({"Zeta":2,"alpha":{"a":2,"b":1},"id":null,"installed":true,"zeta":1})"},
      {"a banner line comes first", "kivor remote desktop 2.1\n{\"service\":true,\"id\":\"a\"}",
       R"({"id":"a","installed":true,"service":true})"},
      {"carriage returns before line feeds", "banner\r\n{\"service\":true,\"id\":\"a\"}\r\ntrailer",
       R"({"id":"a","installed":true,"service":true})"},
      {"an indented object line", "banner\n  \t{\"service\":true,\"id\":\"a\"}  ",
       R"({"id":"a","installed":true,"service":true})"},
      {"only the first object line counts", "{\"id\":\"first\"\n{\"service\":true,\"id\":\"second\"}",
       R"({"id":null,"installed":true})"},
      {"text after the object", R"({"service":true,"id":"a"} trailing)", R"({"id":null,"installed":true})"},
      {"lines not beginning with a brace are skipped", "[1,2]\nx {\"a\":1}\n{\"b\":2}",
       R"({"b":2,"id":null,"installed":true})"},
      {"no object line", "engine ready\nall good", R"({"id":null,"installed":true})"},
      {"an object over two lines does not read", "{\n\"service\":true}", R"({"id":null,"installed":true})"},
      {"replacement characters pass through", "{\"name\":\"a\uFFFDb\"}",
       "{\"id\":null,\"installed\":true,\"name\":\"a\uFFFDb\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_info_from_output(c.output).dump(), c.expected) << c.name;
}

TEST(RdPassword, LengthIsCountedInCharactersUpToABytesLimitAndQuotesAreRefused) {
  struct Case {
    std::string name;
    std::string password;
    bool acceptable;
  };
  auto repeat = [](std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const Case cases[] = {
      {"7 characters", "abcdefg", false},
      {"8 characters", "abcdefgh", true},
      {"empty", "", false},
      {"8 two-byte characters", repeat("é", 8), true},
      {"7 four-byte characters", repeat("\xF0\x9F\x94\x91", 7), false},
      {"64 two-byte characters", repeat("é", 64), true},
      {"65 two-byte characters", repeat("é", 65), false},
      {"128 bytes", std::string(128, 'x'), true},
      {"129 bytes", std::string(129, 'x'), false},
      {"a double quote", "abcd\"efgh", false},
      {"an apostrophe", "'abcdefgh", false},
      {"white space and other signs", "a b;c$d`e\\f-g", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_acceptable_rd_password(c.password), c.acceptable) << c.name;
}

}  // namespace
}  // namespace kivor
