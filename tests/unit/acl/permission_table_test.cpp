#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "casement/acl.hpp"
#include "kivor/settings.hpp"

// The permission data compiled into the shell.
extern const unsigned char kivor_acl_json[];
extern const std::size_t kivor_acl_json_size;

namespace {

using casement::CallerOrigin;
using casement::CommandGrant;
using casement::PermissionTable;
using casement::Url;
using nlohmann::json;

json compiled_acl_data() {
  return json::parse(reinterpret_cast<const char*>(kivor_acl_json),
                     reinterpret_cast<const char*>(kivor_acl_json) + kivor_acl_json_size);
}

const PermissionTable& compiled_table() {
  static const PermissionTable table = [] {
    auto resolved = PermissionTable::resolve(compiled_acl_data());
    EXPECT_TRUE(resolved.has_value()) << resolved.error();
    return std::move(*resolved);
  }();
  return table;
}

std::string platform_address(std::string_view path) {
  return std::string(kivor::PLATFORM_ORIGIN) + std::string(path);
}

CallerOrigin page_at(const std::string& address) {
  std::optional<Url> url = Url::parse(address);
  EXPECT_TRUE(url.has_value()) << address;
  return CallerOrigin::remote(url.value_or(*Url::parse("about:blank")));
}

const std::vector<std::string> kProgramCommands = {"bexa_devtools",
                                                   "bexa_private_window",
                                                   "bexa_set_options",
                                                   "kivor_app_ready",
                                                   "kivor_gate_open",
                                                   "kivor_gate_show",
                                                   "kivor_open_app_window",
                                                   "kivor_open_window",
                                                   "kivor_rd_info",
                                                   "kivor_rd_new_password",
                                                   "kivor_rd_set_password",
                                                   "kivor_rd_start",
                                                   "kivor_signin_forget",
                                                   "kivor_signin_forget_here",
                                                   "kivor_signin_mint",
                                                   "kivor_signin_share",
                                                   "kivor_signin_state",
                                                   "kivor_solvak_begin",
                                                   "kivor_solvak_cancel",
                                                   "kivor_solvak_chunk",
                                                   "kivor_solvak_install",
                                                   "kivor_solvak_installed",
                                                   "kivor_solvak_launch",
                                                   "kivor_update_begin",
                                                   "kivor_update_chunk",
                                                   "kivor_update_install",
                                                   "kivor_window_ctl",
                                                   "tts_available",
                                                   "tts_speak",
                                                   "tts_stop"};

TEST(CompiledTable, HoldsTheProgramsCommandsAndThePluginDefaults) {
  const PermissionTable::AllowedCommands& allowed = compiled_table().allowed_commands();
  EXPECT_EQ(allowed.size(), 122u);
  EXPECT_TRUE(compiled_table().denied_commands().empty());

  std::vector<std::string> program_commands;
  std::map<std::string, int> per_plugin;
  for (const auto& [command, grants] : allowed) {
    if (command.starts_with("plugin:")) {
      const std::size_t bar = command.find('|');
      ASSERT_NE(bar, std::string::npos) << command;
      ++per_plugin[command.substr(7, bar - 7)];
    } else {
      program_commands.push_back(command);
    }
  }
  std::ranges::sort(program_commands);
  EXPECT_EQ(program_commands, kProgramCommands);
  const std::map<std::string, int> expected_per_plugin = {{"app", 8},   {"event", 4},   {"image", 5},
                                                          {"menu", 22}, {"path", 8},    {"resources", 1},
                                                          {"tray", 12}, {"webview", 4}, {"window", 28}};
  EXPECT_EQ(per_plugin, expected_per_plugin);
  for (const char* command : {"plugin:app|framework_version", "plugin:window|inner_size",
                              "plugin:webview|internal_toggle_devtools", "plugin:resources|close"}) {
    EXPECT_TRUE(allowed.contains(command)) << command;
  }
  EXPECT_FALSE(allowed.contains("plugin:window|set_size"));
}

TEST(CompiledTable, GivesEveryCommandTheSameFourGrantsInOrder) {
  const std::vector<std::string> expected_windows = {"main", "kivor-battle-*", "private-*"};
  const std::vector<std::string> expected_remote = {std::string(kivor::PLATFORM_ORIGIN),
                                                    std::string(kivor::SECOND_PLATFORM_ORIGIN),
                                                    "https://*." + std::string(kivor::PLATFORM_DOMAIN)};
  for (const auto& [command, grants] : compiled_table().allowed_commands()) {
    ASSERT_EQ(grants.size(), 4u) << command;
    EXPECT_FALSE(grants[0].remote_origin.has_value()) << command;
    for (std::size_t i = 1; i < grants.size(); ++i) {
      ASSERT_TRUE(grants[i].remote_origin.has_value()) << command;
      EXPECT_EQ(grants[i].remote_origin->text(), expected_remote[i - 1]) << command;
    }
    for (const CommandGrant& grant : grants) {
      EXPECT_EQ(grant.window_patterns, expected_windows) << command;
      EXPECT_TRUE(grant.webview_patterns.empty()) << command;
    }
  }
}

TEST(CompiledData, DeclaresAnAllowAndADenyPermissionPerProgramCommandAndGrantsOnlyTheAllows) {
  const json data = compiled_acl_data();
  const json& declared = data["permissions"]["__app-acl__"];
  EXPECT_EQ(declared.size(), 60u);
  for (const std::string& command : kProgramCommands) {
    std::string dashed = command;
    std::ranges::replace(dashed, '_', '-');
    EXPECT_EQ(declared.value("allow-" + dashed, json()), json({{"allow", {command}}})) << command;
    EXPECT_EQ(declared.value("deny-" + dashed, json()), json({{"deny", {command}}})) << command;
  }
  for (const json& identifier : data["capabilities"][0]["permissions"]) {
    EXPECT_FALSE(identifier.get<std::string>().starts_with("deny-")) << identifier;
  }
}

struct CallCase {
  const char* command;
  const char* window;
  std::string address;  // empty: local content
  int admitting_grant;  // index in the command's grants; -1 when refused
};

class CompiledTableAdmission : public testing::TestWithParam<CallCase> {};

TEST_P(CompiledTableAdmission, AdmitsByOriginAndWindowLabel) {
  const CallCase& c = GetParam();
  const CallerOrigin caller = c.address.empty() ? CallerOrigin::local() : page_at(c.address);
  const auto admitted = compiled_table().admit(c.command, c.window, "", caller);
  if (c.admitting_grant < 0) {
    ASSERT_FALSE(admitted.has_value()) << c.command << " in " << c.window << " from " << c.address;
    EXPECT_EQ(admitted.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    return;
  }
  ASSERT_TRUE(admitted.has_value()) << admitted.error() << " in " << c.window << " from " << c.address;
  const std::vector<CommandGrant>& grants = compiled_table().allowed_commands().find(c.command)->second;
  EXPECT_EQ(*admitted - grants.data(), c.admitting_grant);
}

const std::string kDomain(kivor::PLATFORM_DOMAIN);

INSTANTIATE_TEST_SUITE_P(
    Calls, CompiledTableAdmission,
    testing::Values(
        CallCase{"kivor_window_ctl", "main", "", 0}, CallCase{"plugin:path|join", "private-1", "", 0},
        CallCase{"bexa_devtools", "main", "", 0},
        CallCase{"tts_speak", "main", platform_address("/app/vorpel?standalone=1&sv=1.1.0.9"), 1},
        CallCase{"plugin:window|inner_size", "kivor-battle-",
                 std::string(kivor::SECOND_PLATFORM_ORIGIN) + "/x", 2},
        CallCase{"plugin:tray|set_title", "private-x", "https://a.b.c." + kDomain + "/deep?q#f", 3},
        CallCase{"kivor_signin_state", "main", platform_address(":443/"), 1},
        CallCase{"tts_speak", "kivor-game", platform_address("/app/vorpel"), -1},
        CallCase{"tts_speak", "kivor-game", "", -1}, CallCase{"kivor_window_ctl", "Main", "", -1},
        CallCase{"kivor_window_ctl", "PRIVATE-x", "", -1}, CallCase{"kivor_window_ctl", "", "", -1},
        CallCase{"kivor_signin_state", "main", "https://" + kDomain + "/", -1},
        CallCase{"kivor_signin_state", "main", "http://app." + kDomain + "/", -1},
        CallCase{"kivor_signin_state", "main", platform_address(":8443/"), -1},
        CallCase{"kivor_signin_state", "main", "https://evil" + kDomain + "/", -1},
        CallCase{"kivor_signin_state", "main", "https://app." + kDomain + ".evil.com/", -1},
        CallCase{"kivor_windw_ctl", "main", "", -1}, CallCase{"plugin:window|set_size", "main", "", -1},
        CallCase{"plugin:window|inner_size ", "main", "", -1}));

// The compiled data, changed by `edit`, then resolved.
std::expected<PermissionTable, std::string> resolve_edited(const std::function<void(json&)>& edit) {
  json data = compiled_acl_data();
  edit(data);
  return PermissionTable::resolve(data);
}

json& capability(json& data) { return data["capabilities"][0]; }

TEST(PermissionTable, RefusesADeniedCommandWhateverItsGrants) {
  const auto table =
      resolve_edited([](json& data) { capability(data)["permissions"].push_back("deny-kivor-window-ctl"); });
  ASSERT_TRUE(table.has_value()) << table.error();
  const auto refused = table->admit("kivor_window_ctl", "main", "", CallerOrigin::local());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Command kivor_window_ctl not allowed by ACL");
  EXPECT_TRUE(table->admit("kivor_gate_show", "main", "", CallerOrigin::local()).has_value());
}

TEST(PermissionTable, AdmitsByWebviewLabelWhenTheWindowLabelDoesNotMatch) {
  const auto table = resolve_edited([](json& data) {
    capability(data)["windows"] = json::array();
    capability(data)["webviews"] = {"panel-*"};
  });
  ASSERT_TRUE(table.has_value()) << table.error();
  EXPECT_TRUE(table->admit("tts_stop", "other", "panel-1", CallerOrigin::local()).has_value());
  EXPECT_FALSE(table->admit("tts_stop", "main", "main", CallerOrigin::local()).has_value());
}

TEST(PermissionTable, AppendsTheGrantsOfLaterCapabilities) {
  const auto table = resolve_edited([](json& data) {
    data["capabilities"].push_back(
        {{"permissions", {"allow-tts-stop"}}, {"remote", {"https://example.org"}}, {"windows", {"*"}}});
  });
  ASSERT_TRUE(table.has_value()) << table.error();
  EXPECT_EQ(table->allowed_commands().at("tts_stop").size(), 5u);
  EXPECT_EQ(table->allowed_commands().at("tts_speak").size(), 4u);
  const auto admitted = table->admit("tts_stop", "kivor-game", "", page_at("https://example.org/a"));
  ASSERT_TRUE(admitted.has_value()) << admitted.error();
  EXPECT_EQ((*admitted)->remote_origin->text(), "https://example.org");
}

struct BrokenData {
  const char* what;
  std::function<void(json&)> edit;
  std::string error;  // the error text, or a part of it
};

class ResolveRefuses : public testing::TestWithParam<BrokenData> {};

TEST_P(ResolveRefuses, BrokenDeclarations) {
  const auto table = resolve_edited(GetParam().edit);
  ASSERT_FALSE(table.has_value()) << GetParam().what;
  EXPECT_NE(table.error().find(GetParam().error), std::string::npos) << table.error();
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ResolveRefuses,
    testing::Values(
        BrokenData{"bad remote pattern", [](json& d) { capability(d)["remote"][2] = "https://app.*.ir"; },
                   "capability 1: unsupported URL pattern \"https://app.*.ir\": "},
        BrokenData{"remote pattern with a path",
                   [](json& d) { capability(d)["remote"][0] = "https://app.kivor.ir/app"; },
                   "unsupported URL pattern \"https://app.kivor.ir/app\""},
        BrokenData{"unknown program permission",
                   [](json& d) { capability(d)["permissions"].push_back("allow-kivor-window-ctrl"); },
                   "capability 1: unknown permission \"allow-kivor-window-ctrl\""},
        BrokenData{"misspelt core set", [](json& d) { capability(d)["permissions"].back() = "core:defualt"; },
                   "unknown permission \"core:defualt\""},
        BrokenData{
            "unknown member of a set",
            [](json& d) { d["permissions"]["core"]["default"]["include"].push_back("core:gpu:default"); },
            "unknown permission \"core:gpu:default\""},
        BrokenData{"set that includes itself",
                   [](json& d) { d["permissions"]["core:menu"]["default"]["include"] = {"core:default"}; },
                   "permission \"core:default\" includes itself"},
        BrokenData{"misspelt capability key", [](json& d) { capability(d)["window"] = {"main"}; },
                   "capability 1: unknown key \"window\""},
        BrokenData{"misspelt permission key",
                   [](json& d) {
                     d["permissions"]["__app-acl__"]["allow-tts-stop"] = {{"alow", {"tts_stop"}}};
                   },
                   "permission \"allow-tts-stop\": unknown key \"alow\""},
        BrokenData{"local not a flag", [](json& d) { capability(d)["local"] = "yes"; },
                   "\"local\" must be true or false"},
        BrokenData{"windows not texts",
                   [](json& d) {
                     capability(d)["windows"] = {"main", 3};
                   },
                   "\"windows\" must be a list of texts"},
        BrokenData{"no capabilities", [](json& d) { d.erase("capabilities"); },
                   "\"capabilities\" must be a list"}),
    [](const testing::TestParamInfo<BrokenData>& info) {
      std::string name = info.param.what;
      std::ranges::replace(name, ' ', '_');
      return name;
    });

TEST(PermissionTable, ResolveJsonTextRefusesTextThatIsNotJson) {
  const auto table = PermissionTable::resolve_json_text("{\"permissions\": ");
  ASSERT_FALSE(table.has_value());
  EXPECT_EQ(table.error(), "permission data is not valid JSON");
}

TEST(PermissionTable, ResolveJsonTextReadsTheCompiledData) {
  const auto table = PermissionTable::resolve_json_text(
      std::string_view(reinterpret_cast<const char*>(kivor_acl_json), kivor_acl_json_size));
  ASSERT_TRUE(table.has_value()) << table.error();
  EXPECT_EQ(table->allowed_commands().size(), 122u);
}

}  // namespace

TEST(CompiledTable, SaysWhichWindowLabelsMayCallAnything) {
  struct Case {
    const char* label;
    bool may_call;
  };
  const Case cases[] = {
      {"main", true},           {"kivor-battle-1", true}, {"kivor-battle-", true}, {"private-x", true},
      {"kivor-game", false},    {"Main", false},          {"PRIVATE-x", false},    {"game1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compiled_table().may_call_anything(c.label, c.label), c.may_call) << c.label;
}

TEST(PermissionTable, ALabelMayCallAnythingByItsWebviewPatternsToo) {
  const auto by_webview = resolve_edited([](json& data) {
    capability(data)["windows"] = json::array();
    capability(data)["webviews"] = {"panel-*"};
  });
  ASSERT_TRUE(by_webview.has_value()) << by_webview.error();
  EXPECT_TRUE(by_webview->may_call_anything("other", "panel-1"));
  EXPECT_FALSE(by_webview->may_call_anything("main", "main"));
}
