/*
 * Checks how a page's command call is admitted or refused: refusal() gives nullopt for an admitted
 * call and otherwise the reason as text. Each test builds a CallAdmission over the same small
 * permission table and hands it calls made of a command, a window label, an origin and the top
 * document's address. Since answers are remembered, the tests also repeat calls, use look-alike
 * calls and send a great many, to show that no call gets another's answer.
 */
#include "call_admission.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using casement::PermissionTable;
using casement::detail::CallAdmission;
using casement::detail::CallOrigins;

// One command, callable from local content and https://app.example in windows labelled main.
std::shared_ptr<const PermissionTable> small_table() {
  auto table = PermissionTable::resolve_json_text(R"({
    "permissions": {"__app-acl__": {"allow-ping": {"allow": ["ping"]}}},
    "capabilities": [{"permissions": ["allow-ping"], "local": true,
                      "remote": ["https://app.example"], "windows": ["main"], "webviews": []}]})");
  EXPECT_TRUE(table.has_value()) << table.error();
  return std::make_shared<const PermissionTable>(std::move(*table));
}

constexpr const char* TOP_DOCUMENT = "the call does not come from the window's top document";

TEST(CallAdmission, JudgesTheTopDocumentTheNameAndTheTable) {
  struct Case {
    const char* name;
    CallOrigins call;
    std::optional<std::string> refusal;
  };
  // The origin is held against the top document before the table is asked. "another port"
  // therefore fails as not coming from the top document, while "a foreign top page", whose two
  // addresses agree, gets as far as the table and is refused there.
  const Case cases[] = {
      {"an admitted page", {"ping", "main", "https://app.example", "https://app.example/panel?a=1#x"}, std::nullopt},
      {"local content", {"ping", "main", "casement://localhost", "casement://localhost/index.html"}, std::nullopt},
      {"a frame of another origin",
       {"ping", "main", "https://frame.example", "https://app.example/panel"}, TOP_DOCUMENT},
      {"another port", {"ping", "main", "https://app.example:8443", "https://app.example/"}, TOP_DOCUMENT},
      {"an opaque origin", {"ping", "main", "null", "https://app.example/"}, TOP_DOCUMENT},
      {"no origin", {"ping", "main", "", "https://app.example/"}, TOP_DOCUMENT},
      {"no top document", {"ping", "main", "https://app.example", ""}, TOP_DOCUMENT},
      {"a name that is not UTF-8",
       {"\xFF", "main", "https://app.example", "https://app.example/"}, "the command name is not UTF-8 text"},
      {"a foreign top page",
       {"ping", "main", "https://other.example", "https://other.example/"}, "Command ping not allowed by ACL"},
      {"another window", {"ping", "kivor-game", "https://app.example", "https://app.example/"},
       "Command ping not allowed by ACL"},
      {"another command", {"pong", "main", "https://app.example", "https://app.example/"},
       "Command pong not allowed by ACL"},
  };
  // One object serves both rounds; building it inside the loop would leave nothing remembered to
  // test.
  CallAdmission admission(small_table());
  for (int round = 0; round < 2; ++round) {  // the second round answers from what was remembered
    for (const auto& c : cases) EXPECT_EQ(admission.refusal(c.call), c.refusal) << c.name << ", round " << round;
  }
}

// A key made of the texts one after another would confuse these two calls.
TEST(CallAdmission, CallsWhoseTextsRunTogetherAreJudgedApart) {
  CallAdmission admission(small_table());
  // Joined, both calls begin "pingmain". The admitted one goes first, so a shared key would
  // wrongly admit the second.
  EXPECT_EQ(admission.refusal({"ping", "main", "https://app.example", "https://app.example/"}), std::nullopt);
  EXPECT_TRUE(admission.refusal({"pin", "gmain", "https://app.example", "https://app.example/"}).has_value());
}

TEST(CallAdmission, ManyDifferentCallsLeaveEarlierJudgementsRight) {
  CallAdmission admission(small_table());
  // Each command is new, so 5000 different refusals go in before the admitted call is asked, and
  // they must not affect its answer.
  for (int i = 0; i < 5000; ++i) {
    const std::string command = "unknown-" + std::to_string(i);
    ASSERT_TRUE(admission.refusal({command, "main", "https://app.example", "https://app.example/"}).has_value());
  }
  EXPECT_EQ(admission.refusal({"ping", "main", "https://app.example", "https://app.example/"}), std::nullopt);
}

}  // namespace
