// The shell's one lossy UTF-8 decoding: each maximal ill-formed subsequence
// (the longest start of a well-formed sequence, or a single byte) becomes one
// U+FFFD, wherever bytes become text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "main/js_literal.hpp"
#include "support/text.hpp"

namespace kivor {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
  std::string bytes;
  std::string text;
};

const Case CASES[] = {
    {"", ""},
    {"plain ascii", "plain ascii"},
    {"ورپل \xF0\x9F\x98\x80", "ورپل \xF0\x9F\x98\x80"},                      // well-formed stays
    {"a\xE2\x82.b\xF0\x9F\x98!", "a" + R + ".b" + R + "!"},                     // truncated sequences: one each
    {"\xE2\x82", R},                                                            // truncated at the end
    {"\xF0\x9F\x98", R},
    {"\x80", R},                                                                // lone continuation bytes: one each
    {"\x80\xBF\x80", R + R + R},
    {"\xC0\xAF", R + R},                                                        // never a lead byte
    {"\xC1\xBF", R + R},
    {"\xF5\x80\x80\x80", R + R + R + R},
    {"\xFF\xFE", R + R},
    {"\xE0\x80\xAF", R + R + R},                                                // overlong: the lead alone
    {"\xF0\x80\x80\x80", R + R + R + R},
    {"\xED\xA0\x80", R + R + R},                                                // a surrogate: the lead alone
    {"\xED\x9F\xBF", "\xED\x9F\xBF"},                                           // U+D7FF is fine
    {"\xF4\x90\x80\x80", R + R + R + R},                                        // above U+10FFFF
    {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                                   // U+10FFFF is fine
    {"\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC"},                               // a new lead ends the subpart
    {"\xC3\x28", R + "("},
    {"\xF1\x80\x80\xC3\xA9", R + "\xC3\xA9"},
    {"\xEF\xBF\xBD", R},                                                        // U+FFFD itself stays one
    {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",                     // the Unicode standard's example
     "a" + R + R + R + "b" + R + "c" + R + R + "d"},
};

TEST(LossyUtf8, OneReplacementPerMaximalSubpart) {
  for (const Case& c : CASES) {
    EXPECT_EQ(repair_utf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(path_text(std::filesystem::path(c.bytes)), c.text) << testing::PrintToString(c.bytes);
  }
}

TEST(LossyUtf8, CodePointsStepOverWholeSubparts) {
  for (const Case& c : CASES) {
    std::string rebuilt;
    for (std::size_t at = 0; at < c.bytes.size();) {
      const std::size_t start = at;
      const char32_t code_point = next_code_point(c.bytes, at);
      ASSERT_GT(at, start);
      rebuilt += code_point == 0xFFFD ? R : c.bytes.substr(start, at - start);
    }
    EXPECT_EQ(rebuilt, c.text) << testing::PrintToString(c.bytes);
  }
  std::size_t at = 0;
  EXPECT_EQ(next_code_point("\xF0\x9F\x98\x80", at), U'\U0001F600');
  EXPECT_EQ(at, 4u);
}

TEST(LossyUtf8, ScriptLiteralsReplaceTheSameWay) {
  EXPECT_EQ(quote_script_literal("a\xE2\x82.b\xF0\x9F\x98!"), "\"a" + R + ".b" + R + "!\"");
}

}  // namespace
}  // namespace kivor
