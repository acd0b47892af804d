#include <gtest/gtest.h>

#include "kivor/settings.hpp"
#include "main/bridge.hpp"
#include "main/js_literal.hpp"
#include "main/panel.hpp"
#include "main/setup.hpp"
#include "scoped_env.hpp"

namespace kivor {
namespace {

const std::string DEFAULT(DEFAULT_PANEL_URL);

struct PanelCase {
  std::optional<std::string> argument;
  std::string expected;
};

TEST(ChoosePanelUrl, AcceptsOnlyHttpsOnThePanelHost) {
  const PanelCase cases[] = {
      {std::nullopt, DEFAULT},
      {"https://app.kivor.ir/app/other?x=1", "https://app.kivor.ir/app/other?x=1"},
      {"http://app.kivor.ir/app/other?x=1", DEFAULT},
      {"https://other.example/app/other", DEFAULT},
      {"https://app.kivor.ir.other.example/app", DEFAULT},
      {"https://kivor.ir/app", DEFAULT},
      {"not a url", DEFAULT},
      {"", DEFAULT},
      {"/app/vorpel", DEFAULT},
      {"https://app.kivor.ir:8443/app/vorpel", "https://app.kivor.ir:8443/app/vorpel"},
      {"HTTPS://APP.Kivor.IR/app/vorpel", "HTTPS://APP.Kivor.IR/app/vorpel"},
      {"https://user:pw@app.kivor.ir/#frag", "https://user:pw@app.kivor.ir/#frag"},
      {"--kivor-other", DEFAULT},
      {"https://app.kivor.ir/\xff", DEFAULT},  // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_panel_url(c.argument), c.expected) << c.argument.value_or("(none)");
  }
}

TEST(IsPersianLocale, Table) {
  for (const char* yes : {"fa", "FA", "Per_IR", "prs-AF", "fas@x", "per-", " fa_IR.UTF-8 ", "pes"}) {
    EXPECT_TRUE(is_persian_locale(yes)) << yes;
  }
  for (const char* no : {"fan", "f", "pe", "farsi", "", "   ", "en_US", "_fa"}) {
    EXPECT_FALSE(is_persian_locale(no)) << no;
  }
}

struct TitleCase {
  std::optional<std::string> language, lc_all, lc_messages, lang;
  std::string_view expected;
};

TEST(PickWindowTitle, ByLocale) {
  const TitleCase cases[] = {
      {std::nullopt, std::nullopt, "   ", "fa_IR.UTF-8", TITLE_PERSIAN},
      {"fa", std::nullopt, std::nullopt, "C.UTF-8", TITLE_ENGLISH},
      {" : fa:en", std::nullopt, std::nullopt, "en_US.UTF-8", TITLE_PERSIAN},
      {":", std::nullopt, std::nullopt, "de_DE", TITLE_ENGLISH},
      {"fa", std::nullopt, std::nullopt, std::nullopt, TITLE_ENGLISH},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, TITLE_ENGLISH},
      {std::nullopt, "POSIX", std::nullopt, "fa_IR", TITLE_ENGLISH},
      {std::nullopt, "fa_IR", std::nullopt, "en_US", TITLE_PERSIAN},
      {"en", std::nullopt, "fa_IR", std::nullopt, TITLE_ENGLISH},
      {std::nullopt, std::nullopt, std::nullopt, "\xff", TITLE_ENGLISH},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("LANGUAGE", c.language);
    env.set("LC_ALL", c.lc_all);
    env.set("LC_MESSAGES", c.lc_messages);
    env.set("LANG", c.lang);
    EXPECT_EQ(pick_window_title(), c.expected)
        << c.language.value_or("-") << "|" << c.lc_all.value_or("-") << "|" << c.lc_messages.value_or("-") << "|"
        << c.lang.value_or("-");
  }
}

struct BootCase {
  std::optional<std::string> lc_all, lc_messages, lang;
  std::string expected;
};

TEST(ReadBootLanguage, TwoBytesFromTheFirstVariableThatHasThem) {
  const BootCase cases[] = {
      {"C.UTF-8", std::nullopt, "de_DE.UTF-8", "de"},
      {"EN", std::nullopt, std::nullopt, "en"},
      {std::nullopt, std::nullopt, " fa_IR", ""},
      {std::nullopt, std::nullopt, "zh-Hant", "zh"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {"", "fa@latin", "en", "fa"},
      {"\xff", std::nullopt, "pt.UTF-8", "pt"},
      {std::nullopt, std::nullopt, "ÉS_x", ""},  // "és" is three bytes
      {std::nullopt, "DE_de", std::nullopt, "de"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("LC_ALL", c.lc_all);
    env.set("LC_MESSAGES", c.lc_messages);
    env.set("LANG", c.lang);
    EXPECT_EQ(read_boot_language(), c.expected) << c.lc_all.value_or("-") << "|" << c.lang.value_or("-");
  }
}

TEST(QuoteScriptLiteral, EscapesWhatAPageCouldMisread) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain https://app.kivor.ir/x?y=1&z='2'", R"("plain https://app.kivor.ir/x?y=1&z='2'")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string("x\0y", 3), R"("x\0y")"},
      {std::string("x\0" "1", 3), R"("x\u{0}1")"},  // never an octal escape
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"a\u200db\u200ec\ufeff", R"("a\u{200d}b\u{200e}c\u{feff}")"},  // format characters
      {"e\u0301", R"("e\u{301}")"},                                   // combining mark
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},                       // line, paragraph separators
      {"a\u00a0b\u3000c d", R"("a\u{a0}b\u{3000}c d")"},               // space separators, not the blank
      {"\ue000", R"("\u{e000}")"},                                    // private use
      {"ورپل", R"("ورپل")"},                                          // letters stand as they are
      {"\xff", "\"\ufffd\""},                                         // not UTF-8: replaced
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(quote_script_literal(text), expected) << expected;
}

TEST(MainInitScript, SetsBothGlobalsBeforeTheBridge) {
  const std::string script = main_init_script("https://app.kivor.ir/\"x", "fa");
  EXPECT_TRUE(script.starts_with("window.__KV_PANEL_URL=\"https://app.kivor.ir/\\\"x\";\n"
                                 "window.__KV_BOOT_LANG=\"fa\";\n"))
      << script.substr(0, 120);
}

TEST(BridgeScript, TakesThePlatformDomainFromTheBuildSetting) {
  const std::string_view script = BRIDGE_SCRIPT();
  EXPECT_NE(script.find("const PLATFORM_DOMAIN = \"" + std::string(PLATFORM_DOMAIN) + "\";"), std::string_view::npos);
  EXPECT_EQ(script.find("@KIVOR_"), std::string_view::npos) << "every setting is filled in";
}

}  // namespace
}  // namespace kivor
