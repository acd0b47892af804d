/*
 * Checks how the body of a page's call becomes a JSON value or raw bytes. The form passed to
 * parse_call_payload selects the reading: the default reads JSON, a sole text member takes the
 * whole body as that member's text, and raw_bytes keeps the bytes as they are. JSON bodies are
 * compared with nlohmann's own result, the other forms with the bytes that went in.
 */
#include "call_payload.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace casement::detail {
namespace {

using nlohmann::json;

// What a page call's body must read as: exactly what nlohmann reads, whichever path reads it.
void expect_read_as_nlohmann(const std::string& body) {
  SCOPED_TRACE(body.size() < 200 ? body : body.substr(0, 200) + "...");
  const auto payload = parse_call_payload(body, {});
  // With exceptions turned off, bad JSON gives a discarded value, so refusals can be compared as
  // well as results.
  const json reference = json::parse(body, nullptr, false);
  if (reference.is_discarded()) {
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error(), "the call's arguments are not JSON");
    return;
  }
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(std::get<json>(*payload), reference);
}

TEST(CallPayload, ReadsEveryBodyAsJsonDoes) {
  // Repeated names are listed in both orders because the last one wins: "22" in the first, "1" in
  // the second. The empty body is left out, since it reads as null here while nlohmann refuses it.
  const std::vector<std::string> bodies = {
      R"({"data":"QUJD"})",
      R"({ "b" : "yy" , "a":"x" })",
      R"({"long":"xxxxxxxxxxxxxxxx","short":"y","":""})",
      R"({"a":"1","a":"22"})",
      R"({"a":"22","a":"1"})",
      R"({"a":"caf\u00e9 \"q\" \\ /"})",
      "{\"a\":\"caf\xc3\xa9\"}",
      "{\"a\":\"\x01\"}",
      "{\"a\":\"\xff\"}",
      R"({"a":1,"b":"x"})",
      R"({"a":["x"]})",
      R"({})",
      R"([])",
      R"("text")",
      R"(null)",
      R"({"a":"x"} trailing)",
      R"({"a":"x")",
      R"({"a":"x",})",
      R"({"a" "x"})",
      R"({"a":"unterminated})",
      "nope",
      "\t{\"a\"\n:\r\"x\"}\n",
  };
  for (const auto& body : bodies) expect_read_as_nlohmann(body);
}

TEST(CallPayload, RandomObjectsOfStringsReadAsJsonDoes) {
  // The fixed seed repeats the same bodies on each run, so a failure can be reproduced.
  std::mt19937 random(20261231);
  // Each piece is complete UTF-8, because dump() throws on text that is not.
  const std::vector<std::string> pieces = {"a", "Z", "0", "+", "/", "=", " ", "\"", "\\", "\n", "\x1f", "\xc3\xa9", "\x7f"};
  for (int round = 0; round < 300; ++round) {
    json object = json::object();
    const int members = std::uniform_int_distribution(1, 4)(random);
    for (int m = 0; m < members; ++m) {
      std::string key = "k" + std::to_string(std::uniform_int_distribution(0, 3)(random));
      std::string value;
      const int length = std::uniform_int_distribution(0, 40)(random);
      for (int i = 0; i < length; ++i) value += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
      object[key] = value;
    }
    expect_read_as_nlohmann(object.dump(round % 3 == 0 ? 1 : -1));
  }
}

CallBodyForm sole_text(std::string member) { return {.sole_text_member = std::move(member)}; }

TEST(CallPayload, ASoleTextKeepsEveryByteWithoutACopy) {
  std::string data;
  // 7919 is odd, so the index visits all 64 characters before repeating; it moves 47 places each
  // time.
  for (std::size_t i = 0; i < 3'000'017; ++i) data += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i * 7919 % 64];
  std::string body = data;
  const char* buffer = body.data();
  auto payload = parse_call_payload(std::move(body), sole_text("data"));
  ASSERT_TRUE(payload) << payload.error();
  const auto& value = std::get<json>(*payload).at("data").get_ref<const std::string&>();
  EXPECT_EQ(value, data);
  // Moving a string this long hands over its heap buffer, so an equal address proves that no copy
  // was made. A short string, stored inside the object, could not show this.
  EXPECT_EQ(value.data(), buffer);
}

TEST(CallPayload, ASoleTextIsTakenAsItIsWhenItIsUtf8) {
  const std::string LONG(333, 'x');
  // The quote, backslash and brace must come through unread, as this form does not parse the body.
  const std::string NUL_AND_ACCENT = std::string("nul ") + '\0' + " caf\xc3\xa9 \"\\\n{";
  const std::string NOT_UTF8 = "the call's arguments are not UTF-8 text";
  const std::vector<std::pair<std::string, std::expected<std::string, std::string>>> cases = {
      {NUL_AND_ACCENT, NUL_AND_ACCENT},
      {"", ""},
      {LONG + "caf\xc3\xa9" + LONG, LONG + "caf\xc3\xa9" + LONG},  // past the wide steps
      {"bad \xc3", std::unexpected(NOT_UTF8)},
      {"bad \xed\xa0\x80", std::unexpected(NOT_UTF8)},  // a surrogate
      {LONG + "bad \xc3" + LONG, std::unexpected(NOT_UTF8)},
  };
  for (const auto& [body, read] : cases) {
    SCOPED_TRACE(body);
    const auto payload = parse_call_payload(body, sole_text("text"));
    if (!read) {
      ASSERT_FALSE(payload);
      EXPECT_EQ(payload.error(), read.error());
    } else {
      ASSERT_TRUE(payload) << payload.error();
      EXPECT_EQ(std::get<json>(*payload), (json{{"text", *read}}));
    }
  }
}

TEST(CallPayload, EmptyBodyIsNullAndBytesStayBytes) {
  const auto empty = parse_call_payload("", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<json>(*empty), nullptr);

  // The length is given because the bytes begin with a NUL.
  const std::string bytes("\x00\xff{\"", 4);
  const auto raw = parse_call_payload(bytes, {.raw_bytes = true});
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<RawBytes>(*raw).bytes, (std::vector<std::uint8_t>{0x00, 0xff, '{', '"'}));
}

}  // namespace
}  // namespace casement::detail
