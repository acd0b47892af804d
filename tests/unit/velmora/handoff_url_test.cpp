/*
 * Checks the text steps that build the sign-in handoff address: percent encoding, reducing an
 * address to its return path, and joining a ticket and that path into one URL. The tables pair an
 * input with its exact output, and the last test chains the steps on the default panel address.
 */
#include "velmora/url/handoff_url.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kivor/settings.hpp"
#include "test_support.hpp"

namespace velmora {
namespace {

struct TextCase : velmora_test::NamedCase {
  std::string input;
  std::string expected;
};

class PercentEncodeTest : public testing::TestWithParam<TextCase> {};

// Encoding works byte by byte with upper-case hex digits, so the two bytes c3 a9 become %C3%A9,
// and a blank becomes %20, not a plus sign.
TEST_P(PercentEncodeTest, KeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(percent_encode(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, PercentEncodeTest,
                         testing::Values(TextCase{"Unreserved", "AZaz09-._~", "AZaz09-._~"},
                                         TextCase{"Blank", "a b", "a%20b"}, TextCase{"Slash", "/", "%2F"},
                                         TextCase{"TwoByteCharacter", "\xc3\xa9", "%C3%A9"},
                                         TextCase{"Reserved", "?&=+#%", "%3F%26%3D%2B%23%25"},
                                         TextCase{"ControlAndHigh", "\n\xff", "%0A%FF"},
                                         TextCase{"Empty", "", ""}),
                         velmora_test::CaseName());

class ReturnPathTest : public testing::TestWithParam<TextCase> {};

// The result starts with exactly one slash. Browsers read a path that starts with two as the name
// of another host, so "//evil.example/x" is cut down to "/evil.example/x".
TEST_P(ReturnPathTest, GivesOneSameOriginPath) {
  EXPECT_EQ(return_path_of(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ReturnPathTest,
    testing::Values(TextCase{"SchemeAndHostOnly", "https://app.kivor.ir", "/"},
                    TextCase{"PathAndQuery", "https://app.kivor.ir/app/x?y=1", "/app/x?y=1"},
                    TextCase{"QueryRightAfterHost", "https://host?x=1", "/?x=1"},
                    TextCase{"FragmentRightAfterHost", "https://host#top", "/#top"},
                    TextCase{"NoScheme", "a/b", "/b"}, TextCase{"NoSchemeNoSlash", "host", "/"},
                    TextCase{"PathWithDoubleSlash", "https://host//evil.example/x", "/evil.example/x"},
                    TextCase{"OnlySlashes", "https://host///", "/"},
                    TextCase{"BlanksAround", "  https://host/p?q#f \n", "/p?q#f"},
                    TextCase{"OnlyTheFirstSchemeMarker", "https://host/next=https://other/x",
                             "/next=https://other/x"},
                    TextCase{"Empty", "", "/"}),
    velmora_test::CaseName());

TEST(HandoffUrlTest, TheDefaultPanelReturnsToItsPathAndQuery) {
  const std::string return_path = return_path_of(kivor::DEFAULT_PANEL_URL);
  EXPECT_EQ(return_path, "/app/vorpel?standalone=1&sv=1.1.0.9");
  // The path's own ?, = and & must arrive as %3F, %3D and %26; left bare, the & would end the
  // `next` value after "standalone=1".
  EXPECT_EQ(build_handoff_url("tick et/1", return_path),
            std::string(kivor::PLATFORM_ORIGIN) +
                "/api/sso/session?ticket=tick%20et%2F1&next=%2Fapp%2Fvorpel%3Fstandalone%3D1%26sv%3D1.1.0.9");
}

}  // namespace
}  // namespace velmora
