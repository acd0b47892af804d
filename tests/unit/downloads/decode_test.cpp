#include <gtest/gtest.h>

#include <random>
#include <string>

#include "downloads/downloads.hpp"
#include "support.hpp"

namespace kivor {
namespace {

struct DecodeCase {
  std::string text;
  std::optional<std::string> bytes;  // none: "bad base64"
};

void PrintTo(const DecodeCase& decode_case, std::ostream* out) {
  *out << ::testing::PrintToString(decode_case.text);
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesByTheRules) {
  auto decoded = decode_chunk_base64(GetParam().text);
  if (GetParam().bytes) {
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, *GetParam().bytes);
  } else {
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "bad base64");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, DecodeTable,
    ::testing::Values(DecodeCase{"QUJD", "ABC"}, DecodeCase{"QUI=", "AB"}, DecodeCase{"QQ", "A"},
                      DecodeCase{"Q", ""}, DecodeCase{"QU JD\n", "ABC"}, DecodeCase{"=QUJD", ""},
                      DecodeCase{"QUJD=!!!", "ABC"}, DecodeCase{"QU-D", std::nullopt}, DecodeCase{"", ""},
                      DecodeCase{" \t\r\n", ""}, DecodeCase{"\tQ U\rJ\nD Q\tU J D \n", "ABCABC"},
                      DecodeCase{"QUJDQU=JD", "ABCA"},                    // "=" in the middle ends it
                      DecodeCase{"QUJDQUJD_w", std::nullopt},             // URL-safe "_" after good groups
                      DecodeCase{"QUJD\xc3\xa9QUJD", std::nullopt},       // a non-ASCII byte
                      DecodeCase{std::string("QU\0D", 4), std::nullopt},  // NUL
                      DecodeCase{"QUJ", "AB"}, DecodeCase{"QR==", "A"},   // spare bits that are not zero
                      DecodeCase{"+/+/", "\xfb\xff\xbf"},
                      DecodeCase{"QUJD QUJD QUJD QUJD QUJD", "ABCABCABCABCABC"}));

// Straight from the rules, one character at a time, as a yardstick for the fast decoder.
std::optional<std::string> reference_decode(std::string_view text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t bits = 0;
  int waiting = 0;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    std::size_t value = alphabet.find(c);
    if (value == std::string::npos) return std::nullopt;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    waiting += 6;
    if (waiting >= 8) {
      waiting -= 8;
      bytes += static_cast<char>((bits >> waiting) & 0xFF);
    }
  }
  return bytes;
}

TEST(DecodeProperties, ChunkedEncodingRoundTrips) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string data(std::uniform_int_distribution<std::size_t>(0, 3000)(random), '\0');
    for (char& byte : data) byte = static_cast<char>(random());
    std::string decoded;
    for (std::size_t at = 0; at < data.size();) {
      std::size_t length = std::uniform_int_distribution<std::size_t>(1, 700)(random);
      std::string text = testing::encode_base64(data.substr(at, length));
      if (random() % 3 == 0) text.insert(random() % (text.size() + 1), random() % 2 ? "\r\n" : " ");
      auto chunk = decode_chunk_base64(text);
      ASSERT_TRUE(chunk) << text;
      decoded += *chunk;
      at += length;
    }
    ASSERT_EQ(decoded, data);
  }
}

TEST(DecodeProperties, AgreesWithTheRulesOnMixedText) {
  // Mostly alphabet, with blanks, "=" and bad characters sprinkled in, so the
  // fast path is left and re-entered at every offset within a group.
  static const std::string pool =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij";
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, 80)(random), 'A');
    for (char& c : text) {
      unsigned roll = random() % 200;
      if (roll < 6) {
        c = " \t\r\n"[roll % 4];
      } else if (roll == 6) {
        c = '=';
      } else if (roll == 7) {
        c = static_cast<char>(random());
      } else {
        c = pool[random() % pool.size()];
      }
    }
    auto decoded = decode_chunk_base64(text);
    auto expected = reference_decode(text);
    ASSERT_EQ(decoded.has_value(), expected.has_value()) << text;
    if (expected) {
      ASSERT_EQ(*decoded, *expected) << text;
    }
  }
}

TEST(DecodeProperties, EveryByteAtEveryPlaceOfAWideBlock) {
  // Long enough for blocks of 32 characters; each byte value in turn at each place of the first two.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string base = alphabet + alphabet.substr(0, 48);
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t place = 0; place < 64; ++place) {
      std::string text = base;
      text[place] = static_cast<char>(byte);
      auto decoded = decode_chunk_base64(text);
      auto expected = reference_decode(text);
      ASSERT_EQ(decoded.has_value(), expected.has_value()) << "byte " << byte << " at " << place;
      if (expected) {
        ASSERT_EQ(*decoded, *expected) << "byte " << byte << " at " << place;
      }
    }
  }
}

}  // namespace
}  // namespace kivor
