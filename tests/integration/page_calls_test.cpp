// Page calls through the page API: admission, dispatch, argument reading, events.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace kivor {
namespace {

using nlohmann::json;
using test::answered;
using test::invoke_script;
using test::open_window;
using test::refused;
using test::show;
using test::run_app;
using test::run_script;
using test::wait_for;
using test::wait_for_page;

// Each case calls one plugin command and one command of the application itself, so both kinds must
// pass through the same admission by page address and window label.
TEST(Admission, ByOriginAndWindowLabel) {
  run_app([](casement::AppHandle& app) {
    struct Case {
      std::string label;
      std::string url;
      bool admitted;
    };
    const Case cases[] = {
        {"main", "https://app.kivor.ir/x", true},
        {"main", "https://standalone.kivor.ir/x?y=1#z", true},
        {"main", "https://deep.sub.kivor.ir/x", true},
        {"main", "https://app.kivor.ir:8443/x", false},  // a port other than the default
        {"main", "https://kivor.ir/x", false},
        {"main", "http://app.kivor.ir/x", false},
        {"main", "https://evilkivor.ir/x", false},
        {"main", "https://other.example/x", false},
        {"main", "casement://localhost/index.html", true},
        {"kivor-game", "https://app.kivor.ir/x", false},
        {"Main", "https://app.kivor.ir/x", false},
        {"PRIVATE-x", "https://app.kivor.ir/x", false},
        {"kivor-battle-", "https://app.kivor.ir/x", true},
        {"kivor-battle-7", "https://app.kivor.ir/x", true},
        {"private-x", "https://app.kivor.ir/x", true},
    };
    for (const auto& c : cases) {
      // Rows with the same label share one window, so "main" is opened once and then taken from
      // address to address. This also shows that admission follows the page now loaded and not the
      // one the window began with.
      auto window = app.get_window(c.label);
      if (!window) window = open_window(app, c.label, "about:blank");
      show(*window, c.url);
      const std::string where = c.label + " " + c.url;
      // The refusal names the command, and an admitted call gets the real answer, so a command
      // that failed for another reason would not pass as refused.
      EXPECT_EQ(invoke_script(*window, "plugin:app|name", "{}"),
                c.admitted ? answered("Kivor-vorpel") : refused("Command plugin:app|name not allowed by ACL"))
          << where;
      EXPECT_EQ(invoke_script(*window, "kivor_solvak_cancel", "{}"),
                c.admitted ? answered(nullptr) : refused("Command kivor_solvak_cancel not allowed by ACL"))
          << where;
    }
  });
}

TEST(Admission, AForeignFrameCannotCallAnything) {
  run_app([](casement::AppHandle& app) {
    // The outer page is an admitted one and the frame in it is foreign. The outer script cannot
    // read into a frame of another origin, so the findings come back as a message collected in
    // window.__messages.
    const std::string url = "https://app.kivor.ir/frame?src=https://other.example/forge";
    auto main = open_window(app, "main", url);
    ASSERT_TRUE(wait_for(main, "window.__messages.length > 0"));
    auto forge = run_script(main, "return window.__messages[0].forge;").value();
    EXPECT_EQ(forge["api"], "undefined");
    EXPECT_EQ(forge["internals"], "undefined");
    // The frame also tries a plain fetch without the page API; it is answered with status 400 and
    // so never reaches a command.
    EXPECT_EQ(forge["fetch"]["status"], 400) << forge.dump();
    // The body is a JSON string, quotes included, which is why the expected text is dumped before
    // it is compared.
    EXPECT_EQ(forge["fetch"]["text"], json("the call does not come from the page API").dump());
  });
}

TEST(Dispatch, NamesOutsideTheTableAndWithoutAHandler) {
  run_app([](casement::AppHandle& app) {
    auto main = open_window(app, "main", "https://app.kivor.ir/x");
    ASSERT_TRUE(wait_for_page(main, "https://app.kivor.ir/x"));
    // The wording tells two refusals apart: "not found" for these names, but "not allowed by ACL"
    // for the misspelt kivor_solvak_cancl below. An unknown plugin has a third message that names
    // only the plugin.
    EXPECT_EQ(invoke_script(main, "bexa_devtools", "{}"), refused("Command bexa_devtools not found"));
    EXPECT_EQ(invoke_script(main, "bexa_set_options", "{}"), refused("Command bexa_set_options not found"));
    EXPECT_EQ(invoke_script(main, "kivor_solvak_cancl", "{}"), refused("Command kivor_solvak_cancl not allowed by ACL"));
    EXPECT_EQ(invoke_script(main, "plugin:tray|new", "{}"), refused("plugin tray not found"));
    EXPECT_EQ(invoke_script(main, "plugin:window|set_size", "{}"), refused("Command plugin:window|set_size not allowed by ACL"));
    EXPECT_EQ(invoke_script(main, "plugin:app|version", "{}"), answered("1.1.0"));
    EXPECT_EQ(invoke_script(main, "plugin:app|identifier", "{}"), answered("io.kivor.desktop.vorpel"));
    EXPECT_EQ(invoke_script(main, "plugin:app|supports_multiple_windows", "{}"), answered(true));
  });
}

// Marks the rows where only the reading of the arguments counts. It is a bare string, so it cannot
// be mistaken for the refusals that the other rows expect.
const json ACCEPTED = "accepted";

TEST(Arguments, AreReadByKeyWithTheReaderErrors) {
  run_app([](casement::AppHandle& app) {
    auto main = open_window(app, "main", "https://app.kivor.ir/x");
    ASSERT_TRUE(wait_for_page(main, "https://app.kivor.ir/x"));
    const std::string missing_text =
        "invalid args `text` for command `tts_speak`: command tts_speak missing required key text";
    struct Case {
      // The arguments are JavaScript source and not JSON, which lets a row pass undefined keys,
      // unquoted names or a typed array.
      std::string command, args;
      json expected;
    };
    // Arguments are read in a fixed order and the first bad one is reported, so {rate: 'x'}
    // complains about the missing text. Null is fine for the optional lang and rate but not for
    // text. Keys observe case, and an array or a string has no keys at all. A bytes payload fails
    // only where a key is needed. For a u64, -1 is a wrong value but 1.5 a wrong type. Extra keys
    // are ignored, and the bad width stops 'close' before it can close the window that later rows
    // use.
    const Case cases[] = {
        {"tts_speak", "{}", refused(missing_text)},
        {"tts_speak", "{text: null}",
         refused("invalid args `text` for command `tts_speak`: invalid type: null, expected a string")},
        {"tts_speak", "{text: 5}",
         refused("invalid args `text` for command `tts_speak`: invalid type: integer `5`, expected a string")},
        {"tts_speak", "{text: 'hi', lang: null, rate: null}", ACCEPTED},
        {"tts_speak", "{text: 'hi', rate: 'x'}",
         refused("invalid args `rate` for command `tts_speak`: invalid type: string \"x\", expected f32")},
        {"tts_speak", "{rate: 'x'}", refused(missing_text)},  // the first argument decides
        {"tts_speak", "{Text: 'hi'}", refused(missing_text)},
        {"tts_speak", "[1, 2]", refused(missing_text)},
        {"tts_speak", "'text'", refused(missing_text)},
        {"tts_speak", "new Uint8Array([1, 2, 3])",
         refused("invalid args `text` for command `tts_speak`: command tts_speak expected a value for key text but "
                 "the IPC call used a bytes payload")},
        {"tts_available", "new Uint8Array([1, 2, 3]).buffer", ACCEPTED},
        {"kivor_rd_info", "new Uint8Array([1])", refused("not the remote-desktop app")},
        {"kivor_rd_set_password", "{}",
         refused("invalid args `password` for command `kivor_rd_set_password`: command kivor_rd_set_password missing "
                 "required key password")},
        {"kivor_rd_set_password", "{password: 'x'}", refused("not the remote-desktop app")},
        {"kivor_update_begin", "{filename: 'a.deb', total: -1}",
         refused("invalid args `total` for command `kivor_update_begin`: invalid value: integer `-1`, expected u64")},
        {"kivor_update_begin", "{filename: 'a.deb', total: 1.5}",
         refused("invalid args `total` for command `kivor_update_begin`: invalid type: floating point `1.5`, "
                 "expected u64")},
        {"kivor_update_begin", "{total: 5}",
         refused("invalid args `filename` for command `kivor_update_begin`: command kivor_update_begin missing "
                 "required key filename")},
        {"kivor_window_ctl", "{op: 'unknown', width: 5, extra: {deep: [1]}}", refused("kivor_window_ctl: unknown op")},
        {"kivor_window_ctl", "{op: 'close', width: 'wide'}",
         refused("invalid args `width` for command `kivor_window_ctl`: invalid type: string \"wide\", expected f64")},
        {"kivor_window_ctl", "{}",
         refused("invalid args `op` for command `kivor_window_ctl`: command kivor_window_ctl missing required key op")},
        {"kivor_open_window", "{url: 'https://app.kivor.ir/', label: 7}",
         refused("invalid args `label` for command `kivor_open_window`: invalid type: integer `7`, expected a string")},
    };
    for (const auto& c : cases) {
      const json answer = invoke_script(main, c.command, c.args);
      // A success has no "error" key, so value() supplies an empty string and the prefix test
      // passes; any error from the body itself passes as well, unless it begins with "invalid
      // args".
      if (c.expected == ACCEPTED) {
        // What the body answers is its own business; only the arguments are judged here.
        EXPECT_FALSE(answer.value("error", json("")).get<std::string>().starts_with("invalid args"))
            << c.command << " " << c.args << " " << answer.dump();
      } else {
        EXPECT_EQ(answer, c.expected) << c.command << " " << c.args;
      }
    }
  });
}

TEST(Dispatch, TaskAnswersArriveInAnyOrder) {
  run_app([](casement::AppHandle& app) {
    auto main = open_window(app, "main", "https://app.kivor.ir/x");
    ASSERT_TRUE(wait_for_page(main, "https://app.kivor.ir/x"));
    // All fifty calls are started before any is awaited. Turning a rejection into a plain value
    // keeps Promise.all from giving up at the first refused call, and Promise.all lists results in
    // the order of the calls, whatever order they finish in.
    auto answers = run_script(main, R"(
      const calls = [];
      for (let i = 0; i < 50; ++i) {
        calls.push(window.__CASEMENT__.core.invoke(i % 2 ? 'kivor_rd_start' : 'plugin:app|name', {})
                       .then(v => v, e => e));
      }
      return await Promise.all(calls);)");
    ASSERT_TRUE(answers) << answers.error();
    for (std::size_t i = 0; i < answers->size(); ++i) {
      // Even calls must hold the name and odd ones the refusal: index 0 is "Kivor-vorpel", index 1
      // "not the remote-desktop app". An answer delivered to the wrong call would break this
      // alternation.
      EXPECT_EQ((*answers)[i], i % 2 ? json("not the remote-desktop app") : json("Kivor-vorpel")) << i;
    }
  });
}

// Keeps the function that ends the listening in window.__stop, so that a later script in the same
// page can call it.
const char* LISTEN = R"(
  window.__heard = [];
  window.__stop = await window.__CASEMENT__.event.listen('panel://test-event', e => window.__heard.push(e.payload));
  return true;)";

TEST(Events, NativeAndPageEmitsReachEveryListeningWindow) {
  run_app([](casement::AppHandle& app) {
    auto main = open_window(app, "main", "https://app.kivor.ir/x");
    auto other = open_window(app, "private-x", "https://deep.sub.kivor.ir/y");
    ASSERT_TRUE(wait_for_page(main, "https://app.kivor.ir/x"));
    ASSERT_TRUE(wait_for_page(other, "https://deep.sub.kivor.ir/y"));
    // Both windows must be listening before the first emit, since an event sent earlier would be
    // missed.
    ASSERT_EQ(run_script(main, LISTEN).value(), true);
    ASSERT_EQ(run_script(other, LISTEN).value(), true);

    app.emit("panel://test-event", R"({"n":1,"text":"\u2028 \"q\""})");
    const json first = {{"n", 1}, {"text", "\u2028 \"q\""}};
    EXPECT_TRUE(wait_for(main, "window.__heard.length === 1"));
    EXPECT_TRUE(wait_for(other, "window.__heard.length === 1"));
    EXPECT_EQ(run_script(main, "return window.__heard[0];").value(), first);
    EXPECT_EQ(run_script(other, "return window.__heard[0];").value(), first);

    // Sent from the second window, the event must reach the first one and also come back to its
    // sender, so both counts rise to 2.
    ASSERT_TRUE(run_script(other, "await window.__CASEMENT__.event.emit('panel://test-event', [2]); return 1;"));
    EXPECT_TRUE(wait_for(main, "window.__heard.length === 2 && window.__heard[1][0] === 2"));
    EXPECT_TRUE(wait_for(other, "window.__heard.length === 2"));

    // Addressed to one label: only private-x gets the 3, so it now has three events and main still
    // two.
    ASSERT_TRUE(run_script(main, "await window.__CASEMENT__.event.emitTo('private-x', 'panel://test-event', 3); return 1;"));
    EXPECT_TRUE(wait_for(other, "window.__heard.length === 3 && window.__heard[2] === 3"));

    ASSERT_TRUE(run_script(main, "await window.__stop(); return 1;"));
    app.emit("panel://test-event", "4");
    // Waiting for the window that still listens gives the event time to go round before main is
    // checked for having heard nothing.
    EXPECT_TRUE(wait_for(other, "window.__heard.length === 4"));
    EXPECT_EQ(run_script(main, "return window.__heard.length;").value(), 2);  // emitTo passed it by
  });
}

}  // namespace
}  // namespace kivor
