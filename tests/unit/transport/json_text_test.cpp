/*
 * Checks that text from outside can be written as JSON whatever bytes it holds, with U+FFFD in
 * place of what is not UTF-8, and that names can be tested for UTF-8 beforehand.
 */
#include "casement/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "call_payload.hpp"

namespace casement {
namespace {

using namespace std::string_literals;

TEST(JsonText, WritesOutsideTextWithReplacement) {
  struct Case {
    std::string text, expected;
  };
  // A broken sequence costs only its own bytes: after \xC3 the "(" survives. The surrogate's three
  // bytes give three replacements.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"Command \xFF not allowed by ACL", "\"Command \xEF\xBF\xBD not allowed by ACL\""},
      {"/home/a/\xC3(.txt", "\"/home/a/\xEF\xBF\xBD(.txt\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate is not UTF-8
      {"a\0b"s, R"("a\u0000b")"},
      {"\xE2\x80\xA8 \"q\"", "\"\xE2\x80\xA8 \\\"q\\\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_text(c.text), c.expected);
    EXPECT_EQ(json_text(nlohmann::json{{"paths", {c.text}}}), R"({"paths":[)" + c.expected + "]}");
    EXPECT_EQ(json_text(nlohmann::ordered_json(c.text)), c.expected);
  }
}

TEST(JsonText, NamesAreUtf8WithNulAsACharacter) {
  EXPECT_TRUE(detail::is_utf8_text("plugin:app|name"));
  EXPECT_TRUE(detail::is_utf8_text("na\0me"s));
  EXPECT_TRUE(detail::is_utf8_text("\xE2\x80\xA8"));
  EXPECT_FALSE(detail::is_utf8_text("\xFF"));
  EXPECT_FALSE(detail::is_utf8_text("\xED\xA0\x80"));
  // The bad byte stands after a NUL, so a check that stopped there would miss it.
  EXPECT_FALSE(detail::is_utf8_text("a\0\xC3"s));
}

}  // namespace
}  // namespace casement
