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
  std::mt19937 random(20261231);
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

CallBodyForm long_text(std::string member) { return {.long_text_member = std::move(member)}; }

TEST(CallPayload, ALongTextMemberKeepsEveryByte) {
  std::string data;
  for (std::size_t i = 0; i < 3'000'017; ++i) data += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i * 7919 % 64];
  const auto payload = parse_call_payload(data + "\n" + R"({"name":"x.AppImage"})", long_text("data"));
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(std::get<json>(*payload).at("data").get_ref<const std::string&>(), data);
  EXPECT_EQ(std::get<json>(*payload).at("name"), "x.AppImage");
}

TEST(CallPayload, ALongTextMemberIsTakenAsItIs) {
  struct Case {
    std::string body;
    std::string member;
    std::expected<json, std::string> read;
  };
  const std::string not_json = "the call's arguments are not JSON";
  const std::string LONG(333, 'x');
  const std::string NUL_AND_ACCENT = std::string("nul ") + '\0' + " caf\xc3\xa9";
  const std::vector<Case> cases = {
      {"line one\nline \"two\" \\\n{}", "text", json{{"text", "line one\nline \"two\" \\"}}},
      {NUL_AND_ACCENT + "\n{\"a\":[1]}", "", json{{"", NUL_AND_ACCENT}, {"a", {1}}}},
      {"\n{}", "empty", json{{"empty", ""}}},
      {"text{}", "text", std::unexpected(not_json)},
      {"text\n[]", "text", std::unexpected(not_json)},
      {"text\n{\"text\":null}", "text", std::unexpected(not_json)},
      {"text\n{", "text", std::unexpected(not_json)},
      {"bad \xc3\n{}", "text", std::unexpected("the call's arguments are not UTF-8 text")},
      {"bad \xed\xa0\x80\n{}", "text", std::unexpected("the call's arguments are not UTF-8 text")},
      // Deep inside long text, past the wide steps.
      {LONG + "caf\xc3\xa9" + LONG + "\n{}", "text", json{{"text", LONG + "caf\xc3\xa9" + LONG}}},
      {LONG + "bad \xc3" + LONG + "\n{}", "text", std::unexpected("the call's arguments are not UTF-8 text")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto payload = parse_call_payload(c.body, long_text(c.member));
    if (!c.read) {
      ASSERT_FALSE(payload);
      EXPECT_EQ(payload.error(), c.read.error());
    } else {
      ASSERT_TRUE(payload) << payload.error();
      EXPECT_EQ(std::get<json>(*payload), *c.read);
    }
  }
}

TEST(CallPayload, EmptyBodyIsNullAndBytesStayBytes) {
  const auto empty = parse_call_payload("", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<json>(*empty), nullptr);

  const std::string bytes("\x00\xff{\"", 4);
  const auto raw = parse_call_payload(bytes, {.raw_bytes = true});
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<RawBytes>(*raw).bytes, (std::vector<std::uint8_t>{0x00, 0xff, '{', '"'}));
}

}  // namespace
}  // namespace casement::detail
