// International host names: UTS #46 with the settings of the URL standard's domain to ASCII.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "casement/url.hpp"

namespace {

using casement::Url;

struct HostCase {
  std::string host;
  std::optional<std::string> ascii;  // none: the host fails
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << "host \"" << c.host << "\""; }

std::string repeated(std::string_view text, int times) {
  std::string output;
  for (int i = 0; i < times; ++i) output += text;
  return output;
}

class InternationalHosts : public testing::TestWithParam<HostCase> {};

TEST_P(InternationalHosts, ConvertToTheirAsciiForm) {
  const HostCase& c = GetParam();
  const std::optional<Url> url = Url::parse("https://" + c.host + "/");
  if (!c.ascii) {
    EXPECT_FALSE(url.has_value()) << c.host << " parses, as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value()) << c.host;
  EXPECT_EQ(url->host(), *c.ascii);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InternationalHosts,
    testing::Values(
        // No DNS length check: a label's ASCII form may pass 63 bytes, a name 253.
        HostCase{repeated("\u00E9", 70) + ".kivor.ir", "xn--9c" + repeated("a", 70) + ".kivor.ir"},
        HostCase{repeated(repeated("\u00E9", 40) + ".", 7) + "ir",
                 repeated("xn--9c" + repeated("a", 40) + ".", 7) + "ir"},
        HostCase{"a..kivor.ir", "a..kivor.ir"},
        // A label with the ACE prefix must be a valid A-label; it is never encoded once more.
        HostCase{"xn--\u00F1.kivor.ir", std::nullopt},
        HostCase{"\uFF38\uFF2E--\u00E9.kivor.ir", std::nullopt},
        HostCase{"xn--zz.kivor.ir", std::nullopt},
        HostCase{"xn--ls8h.kivor.ir", "xn--ls8h.kivor.ir"},
        HostCase{"XN--LS8H.kivor.ir", "xn--ls8h.kivor.ir"},
        // Nor may a label begin with the prefix once decoded.
        HostCase{"xn--xn---jqa.kivor.ir", std::nullopt},
        // Mapping, nontransitional processing, and code points IDNA2008 would refuse.
        HostCase{"Fa\u00DF.kivor.ir", "xn--fa-hia.kivor.ir"},
        HostCase{"\U0001F4A9.kivor.ir", "xn--ls8h.kivor.ir"},
        HostCase{"%F0%9F%92%A9.kivor.ir", "xn--ls8h.kivor.ir"},
        // No STD3 rules: ASCII beyond letters, digits and hyphens passes through.
        HostCase{"7(\u022D", "xn--7(-3bb"},
        HostCase{"a_\u00E9.kivor.ir", "xn--a_-cja.kivor.ir"},
        // CheckJoiners and CheckBidi.
        HostCase{"a\u200Cb.kivor.ir", std::nullopt},
        HostCase{"\u0915\u094D\u200D.kivor.ir", "xn--11b6iy14e.kivor.ir"},
        HostCase{"a\u0628.kivor.ir", std::nullopt},
        HostCase{"\u0627\u0031.kivor.ir", "xn--1-ymc.kivor.ir"},
        // A label may not begin with a combining mark.
        HostCase{"\u0300a.kivor.ir", std::nullopt}));

// Every host that parses is written so that it parses again to itself. The hosts are all the
// sequences of up to three pieces that are hard on the conversion: ACE prefixes, mappings,
// separators, right-to-left text, joiners, ASCII that STD3 rules would refuse.
std::vector<std::string> generated_hosts() {
  const std::vector<std::string> pieces = {
      "a",  "Z",      "7",      "-",      "_",      "(",      "xn--",   "\uFF38\uFF2E-", "\u00DF",
      "\u00E9", "\u0300", "\u05D0", "\u0627", "\u0661", "\u200D", "\u2603", "\U0001F4A9",
      "%41", ".",     "\u3002", "\uFF0E", "0x",     "1"};
  std::vector<std::string> hosts;
  for (const std::string& first : pieces) {
    hosts.push_back(first);
    for (const std::string& second : pieces) {
      hosts.push_back(first + second);
      for (const std::string& third : pieces) hosts.push_back(first + second + third);
    }
  }
  return hosts;
}

TEST(InternationalHostsReadBack, EveryParsedHostParsesAgainToItself) {
  int parsed = 0;
  for (const std::string& host : generated_hosts()) {
    const std::optional<Url> url = Url::parse("http://" + host + "/");
    if (!url) continue;
    ++parsed;
    const std::optional<Url> reparsed = Url::parse(url->href());
    ASSERT_TRUE(reparsed.has_value()) << host << ": href " << url->href() << " does not parse";
    EXPECT_EQ(reparsed->href(), url->href()) << host;
  }
  EXPECT_GT(parsed, 1000);  // the pieces are not refused wholesale
}

}  // namespace
