// The path plugin from a page: its arguments read and its answers as text (the
// rules themselves are tested in tests/unit/plugins).
#include <gtest/gtest.h>

#include "harness.hpp"

namespace kivor {
namespace {

using nlohmann::json;
using test::answered;
using test::invoke;
using test::open_page;
using test::refused;
using test::run_app;

// Runs a table of calls from one page, mixing answers and refusals, since both come back to the
// page in the same shape and can be compared whole.
TEST(PathPlugin, CommandsReadTheirArgumentsAndAnswerText) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", "https://app.kivor.ir/paths");
    // Asked first because its value depends on the machine; the `resolve_directory` rows build
    // their expected text from it.
    const auto home_answer = invoke(main, "plugin:path|resolve_directory", {{"directory", "Home"}});
    ASSERT_TRUE(home_answer["ok"].is_string() && home_answer["ok"].get<std::string>().starts_with("/"))
        << home_answer.dump();
    const std::string home = home_answer["ok"];
    struct Case {
      std::string command;
      json args, expected;
    };
    const Case cases[] = {
        {"basename", {{"path", "/a/report.pdf"}, {"ext", "pdf"}}, answered("report")},
        {"basename", {{"path", "/a/report.pdf"}, {"ext", nullptr}}, answered("report.pdf")},
        {"basename", {{"path", "/داده/گزارش.pdf"}}, answered("گزارش.pdf")},
        {"dirname", {{"path", "/a/report.pdf"}}, answered("/a")},
        {"extname", {{"path", "/a/کیور"}}, refused("the path `/a/کیور` has no extension")},
        {"extname", {{"path", "/a/README"}}, refused("the path `/a/README` has no extension")},
        {"is_absolute", {{"path", "a/b"}}, answered(false)},
        {"join", {{"paths", {"a", "b", "../c"}}}, answered("a/b/../c")},
        {"join",
         {{"paths", {"a", 1}}},
         refused("invalid args `paths` for command `plugin:path|join`: expected an array of strings")},
        {"normalize", {{"path", "a/b/../c/./"}}, answered("a/c")},
        {"resolve", {{"paths", {"/x", "y", ".."}}}, answered("/x")},
        {"resolve_directory",
         {{"directory", "Home"}, {"path", "notes/../todo.txt"}},
         answered(home + "/todo.txt")},
        {"resolve_directory",
         {{"directory", "Home"}, {"path", "../other"}},
         refused("the path `../other` leads out of the directory")},
        {"resolve_directory", {{"directory", "Nowhere"}}, refused("unknown directory `Nowhere`")},
        {"basename", json::object(),
         refused("invalid args `path` for command `plugin:path|basename`: missing required key path")},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(invoke(main, "plugin:path|" + c.command, c.args), c.expected)
          << c.command << " " << c.args.dump();
    }
    // Without arguments the call carries no body; the command sees an empty object all the same.
    EXPECT_EQ(test::invoke_script(main, "plugin:path|basename", "undefined"),
              refused("invalid args `path` for command `plugin:path|basename`: missing required key path"));
    // Only the ending is compared, as what comes before it depends on the user's environment.
    const auto app_data = invoke(main, "plugin:path|resolve_directory", {{"directory", "AppData"}});
    EXPECT_TRUE(app_data["ok"].get<std::string>().ends_with("/io.kivor.desktop.vorpel")) << app_data.dump();
  });
}

}  // namespace
}  // namespace kivor
