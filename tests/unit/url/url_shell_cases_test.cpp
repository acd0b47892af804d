// The readings of addresses that the shell's host and origin checks rest on.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "casement/url.hpp"

namespace {

using casement::Url;

// One address and its expected reading. A null scheme marks an input that must fail to parse; host
// and origin are then not looked at and may be null as well.
struct ShellCase {
  const char* input;
  const char* base;    // nullptr: none
  const char* scheme;  // nullptr: the input does not parse
  const char* host;
  const char* origin;
};

class ShellAddresses : public testing::TestWithParam<ShellCase> {};

TEST_P(ShellAddresses, ParseToTheirSchemeHostAndOrigin) {
  const ShellCase& c = GetParam();
  // A null base must select the overload without one, since the base is parsed too: with "not an
  // address" as base, even a complete https address fails.
  const std::optional<Url> url = c.base ? Url::parse(c.input, c.base) : Url::parse(c.input);
  if (!c.scheme) {
    EXPECT_FALSE(url.has_value()) << c.input << " parses, as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value()) << c.input;
  EXPECT_EQ(url->scheme(), c.scheme) << c.input;
  EXPECT_EQ(url->host(), c.host) << c.input;
  EXPECT_EQ(url->origin(), c.origin) << c.input;
}

// In an https address a backslash ends the host as a slash does, so in the row with "\\@" the text
// after it belongs to the path. Port 443 is the default and vanishes from the origin, 8443 stays,
// and 65536 is out of range. The host "0x7f.1" is an IPv4 address: 0x7f is 127 and the last number
// fills the remaining three bytes, giving 127.0.0.1. The trailing dot of "app.kivor.ir." is kept,
// so it does not equal the host without it. The casement schemes have a host but the origin
// "null".
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellAddresses,
    testing::Values(
        ShellCase{"https://APP.Kivor.IR:8443/x", nullptr, "https", "app.kivor.ir",
                  "https://app.kivor.ir:8443"},
        ShellCase{"HTTPS://app.kivor.ir/app/vorpel", nullptr, "https", "app.kivor.ir",
                  "https://app.kivor.ir"},
        ShellCase{"https://app.kivor.ir:443/", nullptr, "https", "app.kivor.ir", "https://app.kivor.ir"},
        ShellCase{"casement://localhost/index.html", nullptr, "casement", "localhost", "null"},
        ShellCase{"casement-ipc://localhost/plugin:event|listen", nullptr, "casement-ipc", "localhost",
                  "null"},
        // Credentials, backslashes and encodings that might pass for the platform's host.
        ShellCase{"https://app.kivor.ir@evil.example/", nullptr, "https", "evil.example",
                  "https://evil.example"},
        ShellCase{"https://app.kivor.ir:x@evil.example/", nullptr, "https", "evil.example",
                  "https://evil.example"},
        ShellCase{"https://evil.example\\@app.kivor.ir/", nullptr, "https", "evil.example",
                  "https://evil.example"},
        ShellCase{"https://app%2Ekivor%2Eir/", nullptr, "https", "app.kivor.ir", "https://app.kivor.ir"},
        ShellCase{"https://\uFF41pp.kivor\u3002ir/", nullptr, "https", "app.kivor.ir",
                  "https://app.kivor.ir"},
        ShellCase{"https://app.kivor.ir./", nullptr, "https", "app.kivor.ir.", "https://app.kivor.ir."},
        ShellCase{"https://0x7f.1/", nullptr, "https", "127.0.0.1", "https://127.0.0.1"},
        // Hyphens where CheckHyphens would look, and symbols that IDNA2008 alone refuses.
        ShellCase{"https://-\u00E9.kivor.ir/", nullptr, "https", "xn----bga.kivor.ir",
                  "https://xn----bga.kivor.ir"},
        ShellCase{"https://ab--\u00E9.kivor.ir/", nullptr, "https", "xn--ab---epa.kivor.ir",
                  "https://xn--ab---epa.kivor.ir"},
        ShellCase{"https://xn----bga.kivor.ir/", nullptr, "https", "xn----bga.kivor.ir",
                  "https://xn----bga.kivor.ir"},
        ShellCase{"https://\u2603.kivor.ir/", nullptr, "https", "xn--n3h.kivor.ir",
                  "https://xn--n3h.kivor.ir"},
        ShellCase{"https://\u2603-\u2318.kivor.ir/", nullptr, "https", "xn----dqo34k.kivor.ir",
                  "https://xn----dqo34k.kivor.ir"},
        ShellCase{"https://\u00E9%00.kivor.ir/", nullptr, nullptr, nullptr, nullptr},
        // An A-label must be the one its Unicode form converts to.
        ShellCase{"https://XN--FA-HIA.kivor.ir/", nullptr, "https", "xn--fa-hia.kivor.ir",
                  "https://xn--fa-hia.kivor.ir"},
        ShellCase{"https://xn--abc-.kivor.ir/", nullptr, nullptr, nullptr, nullptr},
        ShellCase{"https://xn--.kivor.ir/", nullptr, nullptr, nullptr, nullptr},
        // Relative addresses.
        ShellCase{"//app.kivor.ir/x", "https://standalone.kivor.ir/", "https", "app.kivor.ir",
                  "https://app.kivor.ir"},
        ShellCase{"vorpel", "https://app.kivor.ir/app/", "https", "app.kivor.ir", "https://app.kivor.ir"},
        ShellCase{"app/vorpel", nullptr, nullptr, nullptr, nullptr},
        ShellCase{"/app/vorpel", nullptr, nullptr, nullptr, nullptr},
        ShellCase{"https://app.kivor.ir/", "not an address", nullptr, nullptr, nullptr},
        ShellCase{"https://app.kivor.ir:65536/", nullptr, nullptr, nullptr, nullptr},
        ShellCase{"https://app kivor.ir/", nullptr, nullptr, nullptr, nullptr}));

TEST(PanelAddress, SerializesAsItself) {
  // The text is already in serialized form, so parsing must leave it unchanged; otherwise
  // comparing an href with this text would fail.
  constexpr std::string_view kPanel = "https://app.kivor.ir/app/vorpel?standalone=1&sv=1.1.0.9";
  const std::optional<Url> url = Url::parse(kPanel);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), kPanel);
  EXPECT_EQ(url->pathname(), "/app/vorpel");
  // The query comes without its question mark.
  EXPECT_EQ(url->query(), "standalone=1&sv=1.1.0.9");
  // Absent parts are nullopt, not empty text or a default number: the port is not reported as 443.
  EXPECT_EQ(url->fragment(), std::nullopt);
  EXPECT_EQ(url->port(), std::nullopt);
}

TEST(ParseAgainstUrl, MatchesParseAgainstText) {
  const std::optional<Url> base = Url::parse("https://app.kivor.ir/app/vorpel?x#y");
  ASSERT_TRUE(base.has_value());
  // The &* turns the optional into a pointer to its Url, which selects the overload for a base
  // that is already parsed. The last segment of the base path, "vorpel", is dropped and ".." then
  // leaves "/app/", so the result is "/signin". The base's own query and fragment do not carry
  // over.
  const std::optional<Url> relative = Url::parse("../signin?next=1", &*base);
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(relative->href(), "https://app.kivor.ir/signin?next=1");
  // Compares the results of both overloads as whole addresses. The ASSERT above rules out that
  // they are equal only because both failed.
  EXPECT_EQ(relative, Url::parse("../signin?next=1", "https://app.kivor.ir/app/vorpel?x#y"));
}

}  // namespace
