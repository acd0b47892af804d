#include <gtest/gtest.h>

#include <string>

#include "downloads/downloads.hpp"

namespace kivor {
namespace {

struct NameCase {
  std::string filename;
  std::string answer;  // the cleaned name or the error text
  bool accepted;
};

void PrintTo(const NameCase& name_case, std::ostream* out) {
  *out << ::testing::PrintToString(name_case.filename);
}

class InstallerNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(InstallerNames, AreCleanedOrRefused) {
  auto name = sanitize_installer_name(GetParam().filename);
  ASSERT_EQ(name.has_value(), GetParam().accepted) << (name ? *name : name.error());
  EXPECT_EQ(name ? *name : name.error(), GetParam().answer);
}

const std::string LONG_STEM(124, 'a');  // with ".exe": 128 characters

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerNames,
    ::testing::Values(
        NameCase{"C:\\Users\\me\\Setup.EXE", "Setup.EXE", true},
        NameCase{"my app 1.0.AppImage", "myapp1.0.AppImage", true},
        NameCase{"../../tool.deb", "tool.deb", true}, NameCase{"tool.deb.", "tool.deb", true},
        NameCase{"...tool.msi...", "tool.msi", true},
        NameCase{"a/b\\c/Viewer_2-1.appimage", "Viewer_2-1.appimage", true},
        NameCase{".deb", "unsupported installer kind", false}, NameCase{"...", "bad installer name", false},
        NameCase{"tools/", "bad installer name", false}, NameCase{"", "bad installer name", false},
        NameCase{"$%&!", "bad installer name", false}, NameCase{LONG_STEM + ".exe", LONG_STEM + ".exe", true},
        NameCase{LONG_STEM + "a.exe", "bad installer name", false},
        NameCase{"\xd8\xa8\xd8\xb1\xd9\x86\xd8\xa7\xd9\x85\xd9\x87.exe", "unsupported installer kind", false},
        NameCase{"\xd8\xa8\xd8\xb1\xd9\x86\xd8\xa7\xd9\x85\xd9\x87-1.exe", "-1.exe", true},
        NameCase{"setup.zip", "unsupported installer kind", false},
        NameCase{"setup.exe.txt", "unsupported installer kind", false}));

}  // namespace
}  // namespace kivor
