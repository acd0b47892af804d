#include <gtest/gtest.h>

#include <string>

#include "casement/acl.hpp"

namespace {

using casement::glob_match;

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, MatchesAsAGlobWithStarOnly) {
  const GlobCase& c = GetParam();
  EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << '"' << c.pattern << "\" against \"" << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobMatch,
                         testing::Values(GlobCase{"", "", true}, GlobCase{"", "a", false},
                                         GlobCase{"*", "", true}, GlobCase{"**", "abc", true},
                                         GlobCase{"a*", "ba", false}, GlobCase{"*a", "ba", true},
                                         GlobCase{"a*b*c", "abc", true}, GlobCase{"a*b*c", "aXbYc", true},
                                         GlobCase{"a*b*c", "acb", false}, GlobCase{"a*b", "abab", true},
                                         GlobCase{"a*b", "abac", false}, GlobCase{"*-*", "a/b-c/d", true},
                                         GlobCase{"a?c", "abc", false}, GlobCase{"a?c", "a?c", true}));

// The window labels that the shell's three window patterns admit.
struct LabelCase {
  const char* label;
  bool admitted;
};

class ShellWindowPatterns : public testing::TestWithParam<LabelCase> {};

TEST_P(ShellWindowPatterns, AdmitOnlyMainAndThePrefixedLabels) {
  const LabelCase& c = GetParam();
  const bool admitted = glob_match("main", c.label) || glob_match("kivor-battle-*", c.label) ||
                        glob_match("private-*", c.label);
  EXPECT_EQ(admitted, c.admitted) << '"' << c.label << '"';
}

INSTANTIATE_TEST_SUITE_P(Labels, ShellWindowPatterns,
                         testing::Values(LabelCase{"main", true}, LabelCase{"Main", false},
                                         LabelCase{"main2", false}, LabelCase{"kivor-battle-", true},
                                         LabelCase{"kivor-battle-x", true}, LabelCase{"kivor-battle", false},
                                         LabelCase{"private-", true}, LabelCase{"PRIVATE-x", false},
                                         LabelCase{"xprivate-x", false}, LabelCase{"kivor-game", false},
                                         LabelCase{"", false}));

TEST(GlobMatchLongText, ManyStarsAgainstALongNearMissStillAnswer) {
  // A backtracking matcher would try every split of the text among the stars.
  const std::string text(20000, 'a');
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*a*a*a*", text));
}

}  // namespace
