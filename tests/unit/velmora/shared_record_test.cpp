/*
 * Pins down the stored form of the sign-in record: which texts a new record accepts, the exact
 * JSON it is written as, and which stored texts are read back. Whole records are compared, so a
 * wrong field fails the case. A text that is refused gives an empty optional, with no reason
 * attached. Decoding applies rules to the user id and the token as well, so a stored text cannot
 * bring in what creation would refuse in the rows shown.
 */
#include "velmora/shared_record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_support.hpp"
#include "velmora/unix_time.hpp"

namespace velmora {
namespace {

// Sixteen bytes is the shortest token accepted; the table below refuses one of fifteen.
const std::string kToken16 = "abcdefgh12345678";
const std::string kUser = "user_42-x";

struct RecordTextCase : velmora_test::NamedCase {
  std::string user_id;
  std::string refresh_token;
  bool made;
};

class NewSharedRecordTest : public testing::TestWithParam<RecordTextCase> {};

TEST_P(NewSharedRecordTest, KeepsTheTextRules) {
  // The clock is read before and after the call, so the record's time is checked by enclosing it
  // and needs no fixed clock.
  const std::int64_t before = now_unix_ms();
  const auto record = new_shared_record(GetParam().user_id, GetParam().refresh_token);
  ASSERT_EQ(record.has_value(), GetParam().made);
  // For a refused text the check above was the whole test, and there is no record to look into.
  if (!record) return;
  EXPECT_EQ(record->v, 1);
  EXPECT_EQ(record->user_id, GetParam().user_id);
  EXPECT_EQ(record->refresh_token, GetParam().refresh_token);
  EXPECT_GE(record->updated_at, before);
  EXPECT_LE(record->updated_at, now_unix_ms());
}

// The rows mark the limits: a user id may have up to 64 bytes but not be empty, and a token may
// have 16 to 4096. Tokens with a forbidden character are still 16 bytes long, so the character
// alone is the reason for the refusal. The literal with the non-ASCII byte is split in two because
// the digits after \xa9 would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, NewSharedRecordTest,
    testing::Values(RecordTextCase{"Plain", kUser, kToken16, true},
                    RecordTextCase{"UserIdOf64Bytes", std::string(64, 'u'), kToken16, true},
                    RecordTextCase{"UserIdOf65Bytes", std::string(65, 'u'), kToken16, false},
                    RecordTextCase{"EmptyUserId", "", kToken16, false},
                    RecordTextCase{"UserIdWithBlank", "user 1", kToken16, false},
                    RecordTextCase{"UserIdWithDot", "user.1", kToken16, false},
                    RecordTextCase{"UserIdWithNonAsciiLetter", "us\xc3\xa9r", kToken16, false},
                    RecordTextCase{"UserIdNotTrimmed", " user", kToken16, false},
                    RecordTextCase{"TokenOf15Bytes", kUser, std::string(15, 't'), false},
                    RecordTextCase{"TokenOf4096Bytes", kUser, std::string(4096, 't'), true},
                    RecordTextCase{"TokenOf4097Bytes", kUser, std::string(4097, 't'), false},
                    RecordTextCase{"TokenWithEverySpecialCharacter", kUser, "aZ09+-./=_~aaaaaaaa", true},
                    RecordTextCase{"TokenWithBlank", kUser, "abcdefgh 2345678", false},
                    RecordTextCase{"TokenWithPercent", kUser, "abcdefgh%2345678", false},
                    RecordTextCase{"TokenWithColon", kUser, "abcdefgh:2345678", false},
                    RecordTextCase{"TokenWithNonAsciiByte", kUser,
                                   "abcdefgh\xc3\xa9"
                                   "345678",
                                   false}),
    velmora_test::CaseName());

TEST(SharedRecordTest, EncodesTheFourKeysInOrderWithoutBlanks) {
  // Filled in directly, not through new_shared_record, so the time can be a fixed negative number.
  // The slash in the token must come out without a backslash.
  const SharedRecord record{1, "u-1", "tok+/=.~_-tok12345", -17};
  EXPECT_EQ(encode_shared_record(record),
            R"({"v":1,"user_id":"u-1","refresh_token":"tok+/=.~_-tok12345","updated_at":-17})");
}

TEST(SharedRecordTest, DecodesWhatItEncodes) {
  const auto record = new_shared_record(kUser, kToken16);
  ASSERT_TRUE(record.has_value());
  // Both sides are optionals, so an empty result from decoding would not equal the record.
  EXPECT_EQ(decode_shared_record(encode_shared_record(*record)), record);
}

struct StoredTextCase : velmora_test::NamedCase {
  std::string text;
  // Empty when the text must be refused.
  std::optional<SharedRecord> expected;
};

class DecodeSharedRecordTest : public testing::TestWithParam<StoredTextCase> {};

TEST_P(DecodeSharedRecordTest, ReadsOnlyValidRecords) {
  EXPECT_EQ(decode_shared_record(GetParam().text), GetParam().expected);
}

const SharedRecord kStored{1, "u1", "abcdefgh12345678", 1700000000000};
// A stored text without "updated_at" is still valid and reads as time 0.
const SharedRecord kStoredWithoutTime{1, "u1", "abcdefgh12345678", 0};

INSTANTIATE_TEST_SUITE_P(
    StoredTexts, DecodeSharedRecordTest,
    testing::Values(
        StoredTextCase{
            "AsWritten",
            R"({"v":1,"user_id":"u1","refresh_token":"abcdefgh12345678","updated_at":1700000000000})",
            kStored},
        StoredTextCase{"OtherOrderAndWhiteSpace",
                       " \r\n\t{ \"updated_at\" : 1700000000000,\n\"refresh_token\":\"abcdefgh12345678\", "
                       "\"user_id\":\"u1\", \"v\":1 }\n ",
                       kStored},
        StoredTextCase{
            "ExtraKeyWithAnObject",
            R"({"v":1,"user_id":"u1","refresh_token":"abcdefgh12345678","updated_at":1700000000000,)"
            R"("device":{"name":"x","v":[1,2,{"v":2}]}})",
            kStored},
        StoredTextCase{"ExtraKeyGivenTwice",
                       R"({"v":1,"x":1,"x":2,"user_id":"u1","refresh_token":"abcdefgh12345678"})",
                       kStoredWithoutTime},
        StoredTextCase{"EscapesDecoded",
                       R"({"v":1,"user_id":"\u0075\u0031","refresh_token":"abcdefgh1234567\u0038"})",
                       kStoredWithoutTime},
        StoredTextCase{"NoUpdatedAt", R"({"v":1,"user_id":"u1","refresh_token":"abcdefgh12345678"})",
                       kStoredWithoutTime},
        StoredTextCase{"ArrayOfFour", R"([1,"u1","abcdefgh12345678",1700000000000])", kStored},
        StoredTextCase{"ArrayOfThree", R"( [1, "u1", "abcdefgh12345678"] )", kStoredWithoutTime},
        StoredTextCase{"UpdatedAtNotChecked", R"([1,"u1","abcdefgh12345678",-9223372036854775808])",
                       SharedRecord{1, "u1", "abcdefgh12345678", INT64_MIN}},
        StoredTextCase{"VersionTwo", R"({"v":2,"user_id":"u1","refresh_token":"abcdefgh12345678"})",
                       std::nullopt},
        StoredTextCase{"VersionWrittenAsOnePointZero",
                       R"({"v":1.0,"user_id":"u1","refresh_token":"abcdefgh12345678"})", std::nullopt},
        StoredTextCase{"VersionWithExponent",
                       R"({"v":1e0,"user_id":"u1","refresh_token":"abcdefgh12345678"})", std::nullopt},
        StoredTextCase{"VersionOutOfRange", R"({"v":257,"user_id":"u1","refresh_token":"abcdefgh12345678"})",
                       std::nullopt},
        StoredTextCase{"VersionAsText", R"({"v":"1","user_id":"u1","refresh_token":"abcdefgh12345678"})",
                       std::nullopt},
        StoredTextCase{"UpdatedAtNull",
                       R"({"v":1,"user_id":"u1","refresh_token":"abcdefgh12345678","updated_at":null})",
                       std::nullopt},
        StoredTextCase{
            "UpdatedAtPastTheTop",
            R"({"v":1,"user_id":"u1","refresh_token":"abcdefgh12345678","updated_at":9223372036854775808})",
            std::nullopt},
        StoredTextCase{"UpdatedAtWithFraction",
                       R"({"v":1,"user_id":"u1","refresh_token":"abcdefgh12345678","updated_at":5.5})",
                       std::nullopt},
        StoredTextCase{"UserIdGivenTwice",
                       R"({"v":1,"user_id":"u1","user_id":"u1","refresh_token":"abcdefgh12345678"})",
                       std::nullopt},
        StoredTextCase{"VersionGivenTwice",
                       R"({"v":1,"v":1,"user_id":"u1","refresh_token":"abcdefgh12345678"})", std::nullopt},
        StoredTextCase{"KeysMatchCaseSensitively",
                       R"({"V":1,"user_id":"u1","refresh_token":"abcdefgh12345678"})", std::nullopt},
        StoredTextCase{"MissingRefreshToken", R"({"v":1,"user_id":"u1"})", std::nullopt},
        StoredTextCase{"FollowedByASecondValue",
                       R"({"v":1,"user_id":"u1","refresh_token":"abcdefgh12345678"} {})", std::nullopt},
        StoredTextCase{"FollowedByAComma", R"([1,"u1","abcdefgh12345678"],)", std::nullopt},
        StoredTextCase{"ByteOrderMark", "\xEF\xBB\xBF[1,\"u1\",\"abcdefgh12345678\"]", std::nullopt},
        StoredTextCase{"ArrayOfTwo", R"([1,"u1"])", std::nullopt},
        StoredTextCase{"ArrayOfFive", R"([1,"u1","abcdefgh12345678",0,0])", std::nullopt},
        StoredTextCase{"AString", R"("abcdefgh12345678")", std::nullopt},
        StoredTextCase{"Null", "null", std::nullopt}, StoredTextCase{"NotJson", "v=1", std::nullopt},
        StoredTextCase{"TenByteToken", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghij"})",
                       std::nullopt},
        StoredTextCase{"UserIdWithBlank", R"({"v":1,"user_id":"u 1","refresh_token":"abcdefgh12345678"})",
                       std::nullopt}),
    velmora_test::CaseName());

}  // namespace
}  // namespace velmora
