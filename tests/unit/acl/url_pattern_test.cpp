#include <gtest/gtest.h>

#include <string>

#include "casement/acl.hpp"

namespace {

using casement::Url;
using casement::UrlPattern;

UrlPattern parsed_pattern(const char* text) {
  auto pattern = UrlPattern::parse(text);
  EXPECT_TRUE(pattern.has_value()) << text << ": " << pattern.error();
  return *pattern;
}

struct AddressCase {
  const char* address;
  bool app;         // https://app.kivor.ir
  bool standalone;  // https://standalone.kivor.ir
  bool any_host;    // https://*.kivor.ir
};

class PlatformPatterns : public testing::TestWithParam<AddressCase> {};

TEST_P(PlatformPatterns, MatchSchemeHostAndDefaultPortOnly) {
  const AddressCase& c = GetParam();
  const std::optional<Url> address = Url::parse(c.address);
  ASSERT_TRUE(address.has_value()) << c.address;
  EXPECT_EQ(parsed_pattern("https://app.kivor.ir").matches(*address), c.app) << c.address;
  EXPECT_EQ(parsed_pattern("https://standalone.kivor.ir").matches(*address), c.standalone) << c.address;
  EXPECT_EQ(parsed_pattern("https://*.kivor.ir").matches(*address), c.any_host) << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PlatformPatterns,
    testing::Values(AddressCase{"https://app.kivor.ir", true, false, true},
                    AddressCase{"https://app.kivor.ir/app/vorpel?standalone=1&sv=1.1.0.9#top", true, false,
                                true},
                    AddressCase{"https://app.kivor.ir/?#", true, false, true},
                    AddressCase{"https://APP.Kivor.IR/x", true, false, true},
                    AddressCase{"https://app.kivor.ir:443/", true, false, true},
                    AddressCase{"https://user:secret@app.kivor.ir/", true, false, true},
                    AddressCase{"https://standalone.kivor.ir/app/vorpel", false, true, true},
                    AddressCase{"https://a.b.c.kivor.ir/deep/path?q=1", false, false, true},
                    AddressCase{"https://kivor.ir/", false, false, false},
                    AddressCase{"https://.kivor.ir/", false, false, false},
                    AddressCase{"https://evilkivor.ir/", false, false, false},
                    AddressCase{"https://kivor.ir.evil.com/", false, false, false},
                    AddressCase{"https://app.kivor.ir.evil.com/", false, false, false},
                    AddressCase{"https://app.kivor.ir./", false, false, false},
                    AddressCase{"http://app.kivor.ir/", false, false, false},
                    AddressCase{"wss://app.kivor.ir/", false, false, false},
                    AddressCase{"https://app.kivor.ir:8443/", false, false, false},
                    AddressCase{"https://app.kivor.ir:80/", false, false, false}));

TEST(UrlPattern, KeepsItsTextAndCanonicalisesSchemeAndHost) {
  const UrlPattern pattern = parsed_pattern("HTTPS://*.KIVOR.ir/");
  EXPECT_EQ(pattern.text(), "HTTPS://*.KIVOR.ir/");
  EXPECT_TRUE(pattern.matches(*Url::parse("https://app.kivor.ir/")));
}

TEST(UrlPattern, AnExplicitDefaultPortIsNoPort) {
  const UrlPattern pattern = parsed_pattern("https://app.kivor.ir:443");
  EXPECT_TRUE(pattern.matches(*Url::parse("https://app.kivor.ir/")));
  EXPECT_FALSE(pattern.matches(*Url::parse("https://app.kivor.ir:444/")));
}

class UnsupportedPatterns : public testing::TestWithParam<const char*> {};

TEST_P(UnsupportedPatterns, AreRefusedWithTheirText) {
  const auto pattern = UrlPattern::parse(GetParam());
  ASSERT_FALSE(pattern.has_value()) << GetParam();
  EXPECT_TRUE(pattern.error().starts_with("unsupported URL pattern \"" + std::string(GetParam()) + "\": "))
      << pattern.error();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnsupportedPatterns,
    testing::Values("", "app.kivor.ir", "https:app.kivor.ir", "https://", "https://*", "https://*.",
                    "https://a*.kivor.ir", "https://app.*.ir", "https://*.*.kivor.ir",
                    "https://app.kivor.ir/app", "https://app.kivor.ir/*", "https://app.kivor.ir?x",
                    "https://app.kivor.ir#x", "https://app.kivor.ir:8443", "https://app.kivor.ir:99999",
                    "https://[::1]", "https://u@app.kivor.ir", "https://(app|www).kivor.ir",
                    "https://{app}.kivor.ir", "https://app kivor.ir", "ht*ps://app.kivor.ir"));

}  // namespace
