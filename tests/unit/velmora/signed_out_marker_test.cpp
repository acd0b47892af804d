/*
 * Checks how read_signed_out_at and write_signed_out_at treat the text file signed-out-at inside a
 * directory. One table feeds file contents to the reader. The other leaves an earlier file behind,
 * lets the writer replace it and reads the raw text back. Two further tests put a symbolic link
 * and a pipe under the file's name.
 */
#include "velmora/net/signed_out_marker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

#include "test_support.hpp"
#include "velmora/unix_time.hpp"

namespace velmora {
namespace {

using velmora_test::read_file;
using velmora_test::TempDir;
using velmora_test::write_file;
namespace fs = std::filesystem;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct MarkerTextCase : velmora_test::NamedCase {
  std::optional<std::string> content;  // none: no file
  std::int64_t expected;
};

class ReadMarkerTest : public testing::TestWithParam<MarkerTextCase> {};

TEST_P(ReadMarkerTest, ReadsOneNumberOrZero) {
  TempDir temp;
  if (GetParam().content) write_file(temp.path() / "signed-out-at", *GetParam().content);
  EXPECT_EQ(read_signed_out_at(temp.path()), GetParam().expected);
}

// The reader's 0 covers both a missing file and text that is not one whole number, so "12a" is not
// read as 12. 9223372036854775807 is still accepted, and one more gives 0 instead of being
// clamped.
INSTANTIATE_TEST_SUITE_P(
    Contents, ReadMarkerTest,
    testing::Values(MarkerTextCase{"AsWritten", "1700000000123\n", 1700000000123},
                    MarkerTextCase{"BlanksBeforeAndLineFeedAfter", "   42\n", 42},
                    MarkerTextCase{"TabsAndCarriageReturn", "\t7\r\n", 7},
                    MarkerTextCase{"UnicodeWhiteSpace",
                                   "\u00a0"
                                   "8\u3000",
                                   8},
                    MarkerTextCase{"PlusSign", "+5", 5}, MarkerTextCase{"MinusSign", "-5", -5},
                    MarkerTextCase{"Largest", "9223372036854775807\n", kMax},
                    MarkerTextCase{"Smallest", "-9223372036854775808\n", kMin},
                    MarkerTextCase{"StrayLetter", "12a", 0}, MarkerTextCase{"Empty", "", 0},
                    MarkerTextCase{"LonePlus", "+", 0}, MarkerTextCase{"TwoSigns", "+-5", 0},
                    MarkerTextCase{"TwoNumbers", "1 2", 0},
                    MarkerTextCase{"TwentyDigits", "12345678901234567890", 0},
                    MarkerTextCase{"JustPastTheTop", "9223372036854775808", 0},
                    MarkerTextCase{"NotUtf8", "5\xff", 0}, MarkerTextCase{"Missing", std::nullopt, 0}),
    velmora_test::CaseName());

struct MarkerWriteCase : velmora_test::NamedCase {
  std::optional<std::string> before;
  std::optional<std::int64_t> expected;  // none: the current time
};

class WriteMarkerTest : public testing::TestWithParam<MarkerWriteCase> {};

TEST_P(WriteMarkerTest, WritesTheLaterOfNowAndOneMore) {
  TempDir temp;
  // Two missing levels, so without an earlier file the writer has to create the parent as well.
  const fs::path dir = temp.path() / "not" / "yet";
  if (GetParam().before) {
    fs::create_directories(dir);
    write_file(dir / "signed-out-at", *GetParam().before);
  }
  // The clock is read on both sides of the write, so "now" can be checked as a range without a
  // fake clock.
  const std::int64_t earliest = now_unix_ms();
  write_signed_out_at(dir);
  const std::int64_t latest = now_unix_ms();

  const std::string written = read_file(dir / "signed-out-at");
  ASSERT_TRUE(written.ends_with('\n'));
  const std::int64_t value = std::stoll(written);
  // stoll skips leading blanks and ignores trailing text; turning the number back into text proves
  // that the file holds nothing but the number and one line feed.
  EXPECT_EQ(std::to_string(value) + "\n", written);
  if (GetParam().expected) {
    EXPECT_EQ(value, *GetParam().expected);
  } else {
    EXPECT_GE(value, earliest);
    EXPECT_LE(value, latest);
  }
}

constexpr std::int64_t kFarFuture = 4102444800000;  // 2100-01-01

// A stored 4102444800000 lies after now, so it becomes 4102444800001. A stored 1000 would give
// only 1001, so the current time wins. The largest value has no successor and must also end at the
// current time.
INSTANTIATE_TEST_SUITE_P(
    Before, WriteMarkerTest,
    testing::Values(MarkerWriteCase{"NoFileNorDirectory", std::nullopt, std::nullopt},
                    MarkerWriteCase{"AnOlderValue", "1000\n", std::nullopt},
                    MarkerWriteCase{"UnreadableText", "soon\n", std::nullopt},
                    MarkerWriteCase{"AValueInTheFuture", std::to_string(kFarFuture) + "\n", kFarFuture + 1},
                    MarkerWriteCase{"TheLargestValueWrapsToNow", std::to_string(kMax) + "\n", std::nullopt}),
    velmora_test::CaseName());

TEST(SignedOutMarkerTest, APlantedSymbolicLinkIsNeitherReadNorWrittenThrough) {
  TempDir temp;
  const fs::path elsewhere = temp.path() / "someone-elses-file";
  write_file(elsewhere, "77\n");
  fs::create_symlink(elsewhere, temp.path() / "signed-out-at");

  // The link's target holds a valid 77, so 0 shows that the link was not followed.
  EXPECT_EQ(read_signed_out_at(temp.path()), 0);
  write_signed_out_at(temp.path());
  EXPECT_EQ(read_file(elsewhere), "77\n");
}

TEST(SignedOutMarkerTest, APlantedPipeIsNotWaitedOn) {
  TempDir temp;
  // A plain open of a pipe blocks until the other end is opened, which nobody does here. For the
  // write, returning at all is the check.
  ASSERT_EQ(::mkfifo((temp.path() / "signed-out-at").c_str(), 0600), 0);
  EXPECT_EQ(read_signed_out_at(temp.path()), 0);
  write_signed_out_at(temp.path());
}

}  // namespace
}  // namespace velmora
