// The bridge script in real windows: the scope guard, the speech bridge and
// the catalogue install bridge, against the shell's own command handler.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "fake_programs.hpp"
#include "harness.hpp"
#include "main/commands.hpp"
#include "downloads/downloads.hpp"
#include "main/setup.hpp"
#include "scoped_env.hpp"

namespace kivor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::run_app;
using test::run_script;
using test::show;
using test::wait_for;
using test::wait_for_page;

// Start address handed to main_init_script in these windows, so it is where the scope guard sends
// a stray page back to. It already has a query, which is why a counter added to it later begins
// with & and not with ?.
const std::string PANEL = "https://app.kivor.ir/app/vorpel?standalone=1";
const std::string ORIGIN = "https://app.kivor.ir";
const std::string CATALOGUE = ORIGIN + "/app/solvak-desktop";
// 2 MiB, 2097152 bytes: the exact size expected of each chunk but the last one when a download is
// streamed into the shell.
constexpr std::size_t FLUSH_BYTES = 2 << 20;

// The page server's download pattern (tests/fixtures/page_server.py).
std::string download_bytes(std::size_t size) {
  // The pattern repeats every 65521 bytes, which does not divide a 2 MiB chunk: the second chunk
  // starts 480 bytes into the block (2097152 - 32 * 65521). A chunk that is lost, doubled or
  // swapped therefore shows up when the installed file is compared.
  std::string block(65521, '\0');
  std::uint32_t x = 7;
  for (auto& byte : block) {
    // Unsigned 32-bit arithmetic wraps by definition, so the sequence is the same on every
    // machine. The first step gives 3429651764, whose top byte is 204. The multiplier, the
    // increment, the seed and the block length must match the page server, or each content check
    // fails.
    x = x * 1103515245u + 12345u;
    byte = static_cast<char>(x >> 24);
  }
  std::string bytes;
  while (bytes.size() < size) bytes += block;
  // Whole blocks were appended, so the last one usually runs past the wanted size and is cut here.
  // A size of 0 gives an empty string.
  bytes.resize(size);
  return bytes;
}

// JSON text is also a JavaScript expression, so a value can be spliced into a script with its
// quotes and backslashes already escaped.
std::string js(const json& value) { return value.dump(); }

// For what the shell does after the page has moved on (a call it was not waited for).
bool eventually(const std::function<bool()>& condition) {
  // At most 200 tries 25 ms apart, so about 5 seconds before the condition counts as failed. It is
  // run on the calling thread, and a condition that holds at once costs no wait.
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Records the page commands that reach the shell, then hands each to the shell's own handler.
class CommandLog {
 public:
  // The returned handler keeps a pointer to this log, so the log has to outlive the app that uses
  // it.
  casement::CommandHandler handler() {
    return [this](casement::CommandCall call) {
      // Recording comes first because the next line moves the call away. It also means that a call
      // is in the log before its answer can reach the page, so a test that has seen the answer can
      // read the log without waiting.
      record(call);
      return handle_invoke(std::move(call));
    };
  }
  // Each call as {command: arguments}; a chunk's `data` is replaced by the number of bytes it carries.
  std::vector<json> calls() const {
    // The copy is made under the lock, so callers can walk it while further calls are still being
    // recorded.
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Gives the arguments alone, in the order in which the calls came in. A command that was never
  // called gives an empty list.
  std::vector<json> calls_of(const std::string& command) const {
    std::vector<json> found;
    for (const auto& call : calls()) {
      if (call.contains(command)) found.push_back(call[command]);
    }
    return found;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    // Each entry is an object with a single member, so its first key is the command name.
    for (const auto& call : calls()) found.push_back(call.begin().key());
    return found;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  // Size of the decoded data without decoding it; the text must be padded to a multiple of four.
  // "TWE=" has one padding sign, so 4 / 4 * 3 - 1 = 2 bytes. For an empty text find_last_not_of
  // returns npos, the unsigned subtraction wraps round to 0, and the result is 0.
  static std::size_t base64_bytes(const std::string& text) {
    const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    return text.size() / 4 * 3 - padding;
  }
  void record(const casement::CommandCall& call) {
    // A payload can be something other than JSON. Such a call is logged with the plain string
    // "bytes" in place of its arguments.
    const auto* arguments = std::get_if<json>(&call.payload);
    json recorded = arguments ? *arguments : json("bytes");
    // Swapping the chunk text for its size keeps the log small and lets tests compare sizes
    // directly. contains() is false for a value that is not an object, so the "bytes" string
    // passes through untouched.
    if (call.command == "kivor_solvak_chunk" && recorded.contains("data") && recorded["data"].is_string()) {
      recorded["data"] = base64_bytes(recorded["data"].get<std::string>());
    }
    // Taken only once the entry is ready, so the counting above does not hold up a test that reads
    // the log.
    std::lock_guard lock(mutex_);
    calls_.push_back(json{{call.command, recorded}});
  }

  // Mutable because the const readers lock it too.
  mutable std::mutex mutex_;
  std::vector<json> calls_;
};

// Keeps every reply of the install bridge, and the test's own markers, from the first moment of a page.
const char* REPLY_RECORDER = R"(
  window.__replies = [];
  addEventListener('message', e => {
    if (e.source === window && e.data && (e.data.kivorSolvakReply === 1 || e.data.marker)) __replies.push(e.data);
  });)";

// Makes sessionStorage unusable, as a browser with storage turned off does.
const char* NO_SESSION_STORAGE = R"(
  Object.defineProperty(window, 'sessionStorage', {
    configurable: true,
    get() { throw new DOMException('The operation is insecure.', 'SecurityError'); },
  });)";

// Base fixture: opens one real window with the shell's init script and logs each command its pages
// send. Googletest builds a new fixture object for each test, so every test starts with an empty
// log.
class Bridge : public test::TempHomeTest {
 protected:
  // Runs `body` with a window `main` on `url` whose init script is the shell's, after `prelude`.
  void run(const std::string& url, const std::string& prelude,
           const std::function<void(casement::AppHandle&, casement::Window&)>& body) {
    // Returns when the app has ended, so captures by reference stay valid throughout. An ASSERT
    // that fails inside the lambda leaves only the lambda; the exit code is still checked below.
    const int code = run_app(log_.handler(), test::manage_download_slots, [&](casement::AppHandle& app) {
      casement::WindowBuilder builder("main", casement::ExternalUrl{url});
      // The prelude has to be added before the shell's script. A recorder added later could miss
      // what the bridge posts while it loads, and sessionStorage has to be disabled before the
      // guard tries it.
      if (!prelude.empty()) builder.initialization_script(prelude);
      builder.initialization_script(main_init_script(PANEL, ""));
      auto window = app.build_window(std::move(builder));
      ASSERT_TRUE(window) << window.error();
      body(app, *window);
    });
    EXPECT_EQ(code, 0);
  }

  CommandLog log_;
};

// ---- scope guard ------------------------------------------------------------

TEST_F(Bridge, ScopeTargetIsAPureTableOfStartHereAndReferrer) {
  // One row of the table. target is the address to go to, and an empty target means that the page
  // is left where it is.
  struct Case {
    std::string start, here, referrer, target;
  };
  const std::string S = PANEL;
  // The launcher is the root, /home or an index page. It leads back to the start, unless its query
  // has a sign-in or hand-off key, even an empty one such as ticket=. Another app's page is sent
  // back only when the referrer is the launcher. Paths are compared by whole segments, so
  // /app/vorpel/settings is inside the start's scope and /app/vorpelx is not. A start that is not
  // a page of one app never causes a move, and the last row shows that scheme, host case and
  // default port are normalised.
  const Case cases[] = {
      {S, ORIGIN + "/", "", S},
      {S, ORIGIN, "", S},
      {S, ORIGIN + "/home", "", S},
      {S, ORIGIN + "/index.html?x=1", "", S},
      {S, ORIGIN + "/index.htm#top", "", S},
      {S, ORIGIN + "/?next=%2Fapp%2Fx", "", ""},
      {S, ORIGIN + "/?ticket=", "", ""},
      {S, ORIGIN + "/home?kivor%5Fsso", "", ""},
      {S, ORIGIN + "/?login=1&x=2", ORIGIN + "/", ""},
      {S, ORIGIN + "/?Next=1", "", S},  // query keys are compared as they are
      {S, ORIGIN + "/app/vorpel", ORIGIN + "/", ""},
      {S, ORIGIN + "/app/vorpel/settings?a=1", ORIGIN + "/", ""},
      {S, ORIGIN + "/app/vorpelx", "", ""},
      {S, ORIGIN + "/app/vorpelx", ORIGIN + "/", S},
      {S, ORIGIN + "/app/other", ORIGIN + "/home?y=1", S},
      {S, ORIGIN + "/app/other", ORIGIN + "/app/vorpel", ""},
      {S, ORIGIN + "/app/other", "https://standalone.kivor.ir/", ""},
      {S, ORIGIN + "/app/other", "not an address", ""},
      {S, ORIGIN + "/about", "", ""},
      {S, "https://standalone.kivor.ir/", "", ""},
      {S, "http://app.kivor.ir/", "", ""},
      {S, "https://app.kivor.ir:8443/", "", ""},
      {S, "not an address", "", ""},
      {ORIGIN + "/app/browser", ORIGIN + "/", "", ""},
      {ORIGIN + "/app/browser/tab", ORIGIN + "/home", "", ""},
      {ORIGIN + "/home", ORIGIN + "/", "", ""},
      {ORIGIN + "/app/", ORIGIN + "/", "", ""},
      {ORIGIN + "/app//x", ORIGIN + "/", "", ""},
      {"not an address", ORIGIN + "/", "", ""},
      {"HTTPS://APP.kivor.ir:443/app/vorpel", ORIGIN + "/", "", ORIGIN + "/app/vorpel"},
  };
  // Each row becomes a three-element array, so a single script can evaluate the whole table in one
  // round trip.
  json table = json::array();
  for (const auto& c : cases) table.push_back({c.start, c.here, c.referrer});
  // The table is evaluated on a page of an unrelated host. The answers can then come only from the
  // three arguments, not from the address of the window.
  run("https://other.example/x", "", [&](casement::AppHandle&, casement::Window& window) {
    ASSERT_TRUE(wait_for_page(window, "https://other.example/x"));
    auto targets = run_script(window, "return " + js(table) + ".map(c => window.__kvScopeTarget(c[0], c[1], c[2]));");
    ASSERT_TRUE(targets) << targets.error();
    // Must hold before the loop, which indexes the answers by row number.
    ASSERT_EQ(targets->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ((*targets)[i], cases[i].target)
          << cases[i].start << " | " << cases[i].here << " | " << cases[i].referrer;
    }
    // The page is still where it was: computing a target does not navigate. The guard's flag is
    // set on this host as well.
    EXPECT_EQ(run_script(window, "return [location.href, window.__KV_SCOPE_GUARD__];").value(),
              json::array({"https://other.example/x", true}));
  });
}

TEST_F(Bridge, TheLauncherIsSentBackToTheStartAtMostThreeTimesIn15Seconds) {
  // getItem gives null for a missing key and JSON.parse(null) is null again, so a null result
  // means that no bounce has been counted yet.
  const std::string counter = "return JSON.parse(sessionStorage.getItem('kivor.scope.bounce'));";
  run(PANEL, "", [&](casement::AppHandle&, casement::Window& window) {
    ASSERT_TRUE(wait_for_page(window, PANEL));
    // The last argument of show is the address on which the page has to end up. It equals the one
    // opened where the guard must not step in.
    show(window, ORIGIN + "/?next=%2Fapp%2Fx", ORIGIN + "/?next=%2Fapp%2Fx");  // a hand-off: left alone
    show(window, ORIGIN + "/about", ORIGIN + "/about");
    // Neither page was a bounce, so the counter has not even been created.
    EXPECT_EQ(run_script(window, counter).value(), nullptr);

    show(window, ORIGIN + "/", PANEL);
    EXPECT_EQ(run_script(window, counter).value()["n"], 1);
    // Three landings in quick succession bring n from 1 to 3. They rely on the steps running well
    // within the 15 seconds, since a longer pause would start the count again.
    show(window, ORIGIN + "/home", PANEL);
    show(window, ORIGIN + "/index.html", PANEL);
    EXPECT_EQ(run_script(window, counter).value()["n"], 3);
    // The fourth landing stays on the launcher, which is what ends an endless redirect between the
    // two pages. n remains 3, so a refused bounce is not counted.
    show(window, ORIGIN + "/", ORIGIN + "/");
    EXPECT_EQ(run_script(window, counter).value()["n"], 3);

    // A landing more than 15 s after the last bounce counts as a first one again.
    ASSERT_TRUE(run_script(window,
                           "sessionStorage.setItem('kivor.scope.bounce', "
                           "JSON.stringify({n: 3, t: Date.now() - 15001})); return 1;"));
    // The stored time is 15001 ms old, just past the limit, so the page is sent back although n
    // was 3, and the count restarts at 1.
    show(window, ORIGIN + "/", PANEL);
    EXPECT_EQ(run_script(window, counter).value()["n"], 1);
  });
}

TEST_F(Bridge, WithoutSessionStorageTheBouncesAreCountedInTheAddress) {
  // The storage override is the prelude, so it is already in force when the guard runs for the
  // first time.
  run(PANEL, NO_SESSION_STORAGE, [&](casement::AppHandle&, casement::Window& window) {
    ASSERT_TRUE(wait_for_page(window, PANEL));
    // Checks the set-up itself: were storage still usable, the guard would count there and the
    // addresses below would not carry a number.
    ASSERT_EQ(run_script(window, "try { sessionStorage; return 'usable'; } catch (e) { return e.name; }").value(),
              "SecurityError");
    // The count travels in the kvb parameter. A launcher address without it gives kvb=1, and one
    // with kvb=1 gives kvb=2.
    show(window, ORIGIN + "/", PANEL + "&kvb=1");
    show(window, ORIGIN + "/?kvb=1", PANEL + "&kvb=2");
    // With kvb=2 already in the address the page stays put, so counting in the address allows two
    // bounces, where sessionStorage allows three.
    show(window, ORIGIN + "/home?a=1&kvb=2", ORIGIN + "/home?a=1&kvb=2");
  });
}

// ---- speech bridge -----------------------------------------------------------

std::string percent_encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // c is unsigned because isalnum is undefined for negative values, which plain char would give
    // for bytes above 127. Question marks, equal signs and ampersands are all escaped, so an
    // address with a query of its own fits into one src parameter: "?type=" becomes "%3Ftype%3D".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '/' || c == ':') {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for the percent sign, two hex digits and the terminating zero.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

// Settles the page's speech bridge: a call of our own, marked, that answers
// after the bridge's probe (calls reach the shell in order).
void settle_speech(const casement::Window& window) {
  // The settle argument tells this call from the bridge's own probe, which is logged with an empty
  // object. A rejected call is caught because only its timing matters, and the zero timeout gives
  // the page another turn to handle the answer to the probe.
  ASSERT_TRUE(run_script(window,
                         "await window.__CASEMENT__.core.invoke('tts_available', {settle: 1}).catch(e => e);"
                         " await new Promise(r => setTimeout(r, 0)); return 1;"));
}

// A death test's child reports nothing itself: its failures go to standard
// error, which the parent shows, and its exit code says whether there were any.
[[noreturn]] void exit_with_failures() {
  // Read from the running test, so it covers the failures of this child process only. The parent
  // cannot see them by itself.
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const auto& part = result->GetTestPartResult(i);
    if (part.failed()) std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
  }
  // Without the toolkit's exit handlers, which do not expect to run after an app.
  std::fflush(nullptr);
  // _exit runs no exit handlers and no destructors and flushes nothing, so the streams have to be
  // flushed just before it. The exit code is the only verdict that the parent's EXPECT_EXIT gets.
  _exit(result->Failed() ? 1 : 0);
}

// The shell keeps its first answer to tts_available for the life of the
// process, so each of these cases runs in a process of its own, with fakes of
// `which` and `spd-say` on PATH.
class SpeechBridge : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    // In this style the child runs the test binary afresh up to the death statement, where a plain
    // fork would copy a process that may already have other threads. The child therefore goes
    // through this set-up as well. Googletest puts its flags back after each test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }

  using Case = void (SpeechBridge::*)(casement::Window&);

  // Body of the child process. It never returns, so the fixture's tear-down does not run in the
  // child after it.
  [[noreturn]] void run_alone(bool speech_available, Case body) {
    test::page_server();  // started before PATH changes
    FakePrograms fakes(root_ / "fakes", env_);
    fakes.put_on_path({"which", "spd-say"});
    // The fakes take their exit code from this variable, and a code other than 0 makes the shell
    // report that there is no speech. It must be set before the page's first probe, because that
    // answer is kept.
    env_.set("KIVOR_FAKE_EXIT", speech_available ? "0" : "1");
    run(ORIGIN + "/x", "", [&](casement::AppHandle&, casement::Window& window) {
      ASSERT_TRUE(wait_for_page(window, ORIGIN + "/x"));
      // Counts pongs from before the first ping of a case, so an unexpected one cannot slip by.
      ASSERT_TRUE(run_script(window, R"(
        window.__pongs = 0;
        addEventListener('message', e => { if (e.data && e.data.type === 'kivor.tts.pong') __pongs++; });
        return 1;)"));
      (this->*body)(window);
    });
    exit_with_failures();
  }

  // The cases, run by run_alone.
 public:
  // The cases are public because the tests name them as &SpeechBridge::..., and a class derived
  // from the fixture may not form a pointer to a protected member through the base class name.
  void without_speech(casement::Window& window) {
    EXPECT_EQ(
        run_script(window, "return [window.__KIVOR_DESKTOP__, window.__KIVOR_DESKTOP_BRIDGE_INSTALLED__];").value(),
        json::array({true, true}));
    // First round, posted while the answer of the shell is still unknown; the ping is what starts
    // the probe.
    ASSERT_TRUE(run_script(window, R"(
      postMessage({type: 'kivor.tts.stop'}, '*');
      postMessage({type: 'kivor.tts.ping'}, '*');
      postMessage({type: 'kivor.tts.speak', text: 'salam'}, '*');
      return 1;)"));
    settle_speech(window);
    // Second round, now that the shell has said no. The ping must not start another probe, and the
    // text must not be handed over either.
    ASSERT_TRUE(run_script(window,
                           "postMessage({type: 'kivor.tts.ping'}, '*'); postMessage({type: 'kivor.tts.stop'}, '*');"
                           " postMessage({type: 'kivor.tts.speak', text: 'salam'}, '*'); return 1;"));
    settle_speech(window);
    EXPECT_EQ(run_script(window, "return window.__pongs;").value(), 0);
    // One probe for the whole document; no speak or stop without speech.
    EXPECT_EQ(log_.calls_of("tts_available"), (std::vector<json>{json::object(), {{"settle", 1}}, {{"settle", 1}}}));
    EXPECT_TRUE(log_.calls_of("tts_speak").empty());
    EXPECT_TRUE(log_.calls_of("tts_stop").empty());
  }

  void with_speech(casement::Window& window) {
    // A stop before speech is known starts no probe; a second ping before the answer gets no pong.
    ASSERT_TRUE(run_script(window,
                           "postMessage({type: 'kivor.tts.stop'}, '*');"
                           " postMessage({type: 'kivor.tts.ping'}, '*');"
                           " postMessage({type: 'kivor.tts.ping'}, '*'); return 1;"));
    // The first pong shows that the shell's answer has arrived, so texts posted from here on are
    // passed on.
    ASSERT_TRUE(wait_for(window, "window.__pongs === 1"));
    settle_speech(window);
    // Checked again after settling: a pong for the second ping would have arrived by now and made
    // this 2.
    EXPECT_EQ(run_script(window, "return window.__pongs;").value(), 1);
    EXPECT_TRUE(log_.calls_of("tts_stop").empty());

    // The text is cut to 400 units before it is trimmed. Two spaces and 498 further letters would
    // not fit, so 398 letters stay after the cut and the trim; trimming first would leave 400.
    const std::string long_text = "  " + std::string(500, 'a');
    // JavaScript counts the emoji as two units, and a cut at 400 falls between them. The half that
    // is left over is dropped, so 399 letters are spoken and no broken character reaches the
    // shell.
    const std::string cut_pair = std::string(399, 'b') + "\xF0\x9F\x98\x80" + "tail";  // U+1F600 at 399 and 400
    // A rate that is too high (3), zero, negative or not a number becomes 1 and is not clamped to
    // the nearest limit, while 2 and 0.5 pass. A missing language or one that is not a string
    // becomes fa-IR, but an empty string is kept. A blank text and a text that is a number produce
    // no call, so eight speak messages give six calls.
    const json speak = json::array({
        {{"type", "kivor.tts.speak"}, {"text", long_text}, {"lang", "en-US"}, {"rate", 3}},
        {{"type", "kivor.tts.speak"}, {"text", " \t\n "}},
        {{"type", "kivor.tts.speak"}, {"text", 7}},
        {{"type", "kivor.tts.speak"}, {"text", " salam "}, {"rate", 2}, {"lang", ""}},
        {{"type", "kivor.tts.speak"}, {"text", "x"}, {"rate", 0}},
        {{"type", "kivor.tts.speak"}, {"text", "y"}, {"rate", -1}, {"lang", 5}},
        {{"type", "kivor.tts.speak"}, {"text", "z"}, {"rate", "1.5"}},
        {{"type", "kivor.tts.speak"}, {"text", cut_pair}, {"rate", 0.5}},
        {{"type", "kivor.tts.stop"}},
        {{"type", "kivor.tts.unknown"}},
    });
    ASSERT_TRUE(run_script(window, js(speak) + ".forEach(m => postMessage(m, '*')); return 1;"));
    // The stop is posted after all the texts and calls arrive in order, so once it is in the log
    // the speak calls are there too.
    ASSERT_TRUE(eventually([&] { return log_.calls_of("tts_stop").size() == 1; }));
    settle_speech(window);
    EXPECT_EQ(log_.calls_of("tts_speak"),
              (std::vector<json>{{{"text", std::string(398, 'a')}, {"lang", "en-US"}, {"rate", 1}},
                                 {{"text", "salam"}, {"lang", ""}, {"rate", 2}},
                                 {{"text", "x"}, {"lang", "fa-IR"}, {"rate", 1}},
                                 {{"text", "y"}, {"lang", "fa-IR"}, {"rate", 1}},
                                 {{"text", "z"}, {"lang", "fa-IR"}, {"rate", 1}},
                                 {{"text", std::string(399, 'b')}, {"lang", "fa-IR"}, {"rate", 0.5}}}));
    // Two pings, but one probe: the other two entries are the calls made by settle_speech.
    EXPECT_EQ(log_.calls_of("tts_available"), (std::vector<json>{json::object(), {{"settle", 1}}, {{"settle", 1}}}));

    // The pong goes back to the asking frame, with its own origin as the target.
    const std::string page =
        ORIGIN + "/frame?src=" + percent_encoded("https://deep.sub.kivor.ir/post?type=kivor.tts.ping");
    show(window, page, page);
    EXPECT_TRUE(wait_for(window, "window.__messages.some(m => m && m.pong === true)"));
  }
};

TEST_F(SpeechBridge, WithoutSpeechPingsGetNoPongAndNothingIsSpoken) {
  // The statement runs in the child, and the test passes when that process ends with code 0, which
  // exit_with_failures gives only if no check failed.
  EXPECT_EXIT(run_alone(false, &SpeechBridge::without_speech), ::testing::ExitedWithCode(0), "");
}

TEST_F(SpeechBridge, WithSpeechAPingIsAnsweredAndTextsAreSpoken) {
  EXPECT_EXIT(run_alone(true, &SpeechBridge::with_speech), ::testing::ExitedWithCode(0), "");
}

TEST_F(Bridge, OnlyTrustedOriginsCanAskForSpeech) {
  struct Case {
    std::string frame;
    bool trusted;
  };
  const std::string ping = "/post?type=kivor.tts.ping";
  // The platform's host, its subdomains at any depth and a different port all count. A host that
  // merely ends in the same letters, without a dot before them, does not.
  const Case cases[] = {
      {ORIGIN + ping, true},
      {"https://deep.sub.kivor.ir" + ping, true},
      {"https://kivor.ir" + ping, true},
      {"https://game.kivor.ir:8443" + ping, true},
      {"https://evilkivor.ir" + ping, false},
      {"https://other.example" + ping, false},
      {"data:text/html,<script>parent.postMessage({type:'kivor.tts.ping'},'*')</script>", false},  // origin "null"
  };
  run("about:blank", "", [&](casement::AppHandle&, casement::Window& window) {
    for (const auto& c : cases) {
      // Each case loads a new document, which makes a probe of its own, so the calls of the case
      // before must be gone from the log.
      log_.clear();
      const std::string page = ORIGIN + "/frame?src=" + percent_encoded(c.frame);
      show(window, page, page);
      // Makes sure that the ping has really been delivered. Without this, a case that expects no
      // probe would pass simply because the frame was slow.
      ASSERT_TRUE(wait_for(window, "window.__messages.some(m => m && m.type === 'kivor.tts.ping')")) << c.frame;
      settle_speech(window);
      const auto probes = log_.calls_of("tts_available");
      // Counts only calls with an empty argument object, which leaves out the marked one from
      // settle_speech.
      EXPECT_EQ(std::count(probes.begin(), probes.end(), json::object()), c.trusted ? 1 : 0) << c.frame;
    }
  });
}

// ---- catalogue install bridge -------------------------------------------------

const char* CATALOGUE_HELPERS = R"(
  window.ask = request => postMessage(Object.assign({kivorSolvak: 1}, request), location.origin);
  window.repliesOf = key => __replies.filter(r => r.key === key);
  window.statesOf = key => repliesOf(key).filter(r => r.op === 'state').map(r => r.state);
  window.finalOf = key => repliesOf(key).find(r => r.op === 'state' && ['installed', 'failed', 'cancelled'].includes(r.state));
  return 1;)";

// Fixture for the catalogue page. Tests post requests the way the page does, read the recorded
// replies, and compare them with the command log and with the files on disk.
class InstallBridge : public Bridge {
 protected:
  void run_catalogue(const std::function<void(casement::AppHandle&, casement::Window&)>& body) {
    // The recorder goes in as the prelude, so even the hello that the bridge posts unasked at load
    // is kept.
    run(CATALOGUE, REPLY_RECORDER, [&](casement::AppHandle& app, casement::Window& window) {
      ASSERT_TRUE(wait_for_page(window, CATALOGUE));
      // These helpers live in the current document only. A test that loads another page has to run
      // them again.
      ASSERT_TRUE(run_script(window, CATALOGUE_HELPERS));
      body(app, window);
    });
  }

  // Posts a marker after everything posted so far and waits for it: replies
  // that the bridge posts at once are in __replies by then.
  static void settle(const casement::Window& window) {
    // Counting starts at 1 because the recorder drops a marker of 0 as false. Being static, the
    // number never repeats, so an old marker cannot end a later wait.
    static int markers = 0;
    const std::string marker = std::to_string(++markers);
    ASSERT_TRUE(run_script(window, "postMessage({marker: " + marker + "}, '*'); return 1;"));
    ASSERT_TRUE(wait_for(window, "__replies.some(r => r.marker === " + marker + ")"));
  }

  // Asks for an install and answers the job's last state reply.
  static json install(const casement::Window& window, const json& request) {
    // EXPECT and not ASSERT here, since ASSERT can only be used in functions that return nothing.
    EXPECT_TRUE(run_script(window, "ask(" + js(request) + "); return 1;"));
    // The key is dumped as JSON, so a number stays a number; replies are matched with ===. Use a
    // new key for each job on a page: finalOf takes the first final state it finds, so a reused
    // key would give the earlier job's result.
    const std::string key = js(request["key"]);
    EXPECT_TRUE(wait_for(window, "finalOf(" + key + ")", std::chrono::seconds(30))) << request.dump();
    return run_script(window, "return finalOf(" + key + ");").value_or(json());
  }

  // The state names in the order in which they were posted, without the progress replies in
  // between.
  static json states(const casement::Window& window, const std::string& key) {
    return run_script(window, "return statesOf(" + js(key) + ");").value_or(json());
  }

  // A further catalogue window, labelled `label`, with the same scripts as `main`.
  static casement::Window open_catalogue(casement::AppHandle& app, const std::string& label) {
    // Built directly because the app is already running by then. The recorder again comes before
    // the shell's script.
    auto window = app.build_window(casement::WindowBuilder(label, casement::ExternalUrl{CATALOGUE})
                                       .initialization_script(REPLY_RECORDER)
                                       .initialization_script(main_init_script(PANEL, "")));
    EXPECT_TRUE(window) << window.error();
    EXPECT_TRUE(wait_for_page(*window, CATALOGUE));
    EXPECT_TRUE(run_script(*window, CATALOGUE_HELPERS));
    return *window;
  }

  // Where installed programs end up, inside the temporary home of the test.
  fs::path applications() const { return root_ / "home" / "Applications"; }
  // Where the shell keeps a download until it is installed. Tests check that nothing stays behind
  // here.
  fs::path downloads() const { return root_ / "tmp" / "kivor-solvak"; }
};

// Builds a complete state reply, with extra adding fields or replacing them. Comparing whole
// objects also catches a field that should not be there, while the order of the fields does not
// count.
json state(const std::string& key, const std::string& name, const json& extra = json::object()) {
  json reply = {{"kivorSolvakReply", 1}, {"op", "state"}, {"key", key}, {"state", name}};
  reply.update(extra);
  return reply;
}

TEST_F(InstallBridge, AnswersOnlyOnCataloguePagesAndOnlyThePageItself) {
  struct Case {
    std::string path;
    bool served;
  };
  // The catalogue path must stand at the start of the path and end at a segment border, so neither
  // a longer last segment nor the same path further down is served.
  const Case cases[] = {
      {"/app/solvak-desktop", true},
      {"/app/solvak-desktop/", true},
      {"/app/solvak-desktop/apps?x=1", true},
      {"/app/solvak-desktopx", false},
      {"/app/vorpel/app/solvak-desktop", false},
  };
  const json hello = {{"kivorSolvakReply", 1}, {"op", "hello"}, {"ok", true}};
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    for (const auto& c : cases) {
      show(window, ORIGIN + c.path, ORIGIN + c.path);
      ASSERT_TRUE(run_script(window, CATALOGUE_HELPERS));
      // Of these four requests one is answered: the mark must be the number 1, so true and '1' are
      // ignored, and so is an unknown operation.
      ASSERT_TRUE(run_script(window, R"(
        postMessage({kivorSolvak: true, op: 'hello'}, '*');
        postMessage({kivorSolvak: '1', op: 'hello'}, '*');
        ask({op: 'unknown'});
        ask({op: 'hello', id: 3});
        return 1;)"));
      settle(window);
      const auto replies =
          run_script(window, "return __replies.filter(r => r.kivorSolvakReply === 1 && r.op);").value();
      // Two hellos on a served page, the unasked one at load and the answer. On other pages there
      // is silence, not a refusal.
      EXPECT_EQ(replies, c.served ? json::array({hello, hello}) : json::array()) << c.path;
      if (c.served) {
        // JSON comparison ignores the order of the fields, so it is checked here. The list also
        // shows that the id sent with the hello is not returned.
        EXPECT_EQ(run_script(window, "return __replies.filter(r => r.op).map(r => Object.keys(r).join());").value(),
                  json::array({"kivorSolvakReply,op,ok", "kivorSolvakReply,op,ok"}));
      }
    }

    // A request from a frame of the page is not the page's own.
    show(window, CATALOGUE, CATALOGUE);
    ASSERT_TRUE(run_script(window, CATALOGUE_HELPERS));
    // The new listener only notes that a message from the frame has arrived. The recorder cannot
    // show that, since it keeps only messages whose source is the page's own window.
    ASSERT_TRUE(run_script(window, R"(
      window.__fromFrame = false;
      addEventListener('message', e => { if (e.source !== window) __fromFrame = true; });
      const frame = document.createElement('iframe');
      frame.srcdoc = "<script>parent.postMessage({kivorSolvak: 1, op: 'hello'}, '*')</script>";
      document.body.append(frame);
      return 1;)"));
    // Waiting for the frame's message comes before settling; otherwise a single hello could just
    // mean that the frame had not posted yet.
    ASSERT_TRUE(wait_for(window, "window.__fromFrame"));
    settle(window);
    EXPECT_EQ(run_script(window, "return __replies.filter(r => r.op).length;").value(), 1);  // the unasked hello
  });
}

TEST_F(InstallBridge, RefusesEveryAddressOutsideThePlatformAtOnce) {
  // What is refused: plain http, foreign hosts, the platform's name as the tail or the front of
  // another host, another port, a user name in the address, an address that takes only the scheme
  // from the page, a scheme without a host, and one that does not parse.
  const std::string addresses[] = {
      "http://app.kivor.ir/download/a.AppImage?size=10",
      "https://other.example/download/a.AppImage?size=10",
      "https://evilkivor.ir/download/a.AppImage?size=10",
      "https://app.kivor.ir.other.example/download/a.AppImage?size=10",
      "https://app.kivor.ir:8443/download/a.AppImage?size=10",
      "https://user@app.kivor.ir/download/a.AppImage?size=10",
      "//other.example/download/a.AppImage?size=10",
      "javascript:void(0)",
      "https://[::1/x",
  };
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    json requests = json::array();
    for (std::size_t i = 0; i < std::size(addresses); ++i) {
      requests.push_back({{"op", "install"}, {"key", "r" + std::to_string(i)}, {"url", addresses[i]}});
    }
    ASSERT_TRUE(run_script(window, js(requests) + ".forEach(ask); return 1;"));
    // One marker is enough for all the requests, because a refusal is posted at once and without
    // asking the shell.
    settle(window);
    for (std::size_t i = 0; i < std::size(addresses); ++i) {
      const std::string key = "r" + std::to_string(i);
      // Exactly one reply for each key: the job fails without reporting a download first.
      EXPECT_EQ(run_script(window, "return repliesOf(" + js(key) + ");").value(),
                json::array({state(key, "failed", {{"reason", "not a Kivor address"}})}))
          << addresses[i];
    }
    EXPECT_TRUE(log_.calls().empty()) << json(log_.calls()).dump();
  });
}

TEST_F(InstallBridge, StreamsADownloadIntoTheShellAndInstallsIt) {
  // 5242897 bytes, which makes three chunks: twice 2097152 and then 1048593. The odd 17 bytes keep
  // the last one from ending on a round border.
  const std::size_t size = 5 * 1024 * 1024 + 17;
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    const std::string url = "/download/Chat%20Tool-1.2.AppImage?size=" + std::to_string(size);
    // The shell is given the decoded name with its space, as the begin call below shows, but the
    // installed file has the space removed.
    const fs::path installed = applications() / "ChatTool-1.2.AppImage";
    EXPECT_EQ(install(window, {{"op", "install"}, {"key", "chat"}, {"url", url}, {"size", size}}),
              state("chat", "installed", {{"path", installed.string()}}));
    EXPECT_EQ(states(window, "chat"), json::array({"downloading", "verifying", "installing", "installed"}));
    // The last progress reply always states the full amount, with a rate of 0 as nothing is
    // arriving any more.
    EXPECT_EQ(run_script(window, "return repliesOf('chat').filter(r => r.op === 'progress').pop();").value(),
              json({{"kivorSolvakReply", 1},
                    {"op", "progress"},
                    {"key", "chat"},
                    {"received", size},
                    {"total", size},
                    {"rate", 0}}));

    EXPECT_EQ(log_.calls_of("kivor_solvak_begin"),
              (std::vector<json>{{{"filename", "Chat Tool-1.2.AppImage"}, {"total", size}}}));
    std::size_t streamed = 0;
    const auto chunks = log_.calls_of("kivor_solvak_chunk");
    ASSERT_EQ(chunks.size(), 3u) << json(chunks).dump();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const std::size_t bytes = chunks[i]["data"];
      if (i + 1 < chunks.size()) {
        EXPECT_EQ(bytes, FLUSH_BYTES);  // however large the pieces that the page read
      }
      streamed += bytes;
    }
    EXPECT_EQ(streamed, size);
    // The request named no kind, which is sent as an explicit null.
    EXPECT_EQ(log_.calls_of("kivor_solvak_install"), (std::vector<json>{{{"kind", nullptr}}}));
    EXPECT_TRUE(log_.calls_of("kivor_solvak_cancel").empty());

    // The sizes were right already; this compares the content, and so the order of the chunks.
    EXPECT_EQ(read_file(installed), download_bytes(size));
    struct stat info {};
    ASSERT_EQ(stat(installed.c_str(), &info), 0);
    // Masked to the permission bits, as st_mode also holds the file type. The file has to be
    // executable to be launched.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(fs::is_empty(downloads()));

    ASSERT_TRUE(run_script(window, "ask({op: 'installed', id: 7}); return 1;"));
    ASSERT_TRUE(wait_for(window, "__replies.some(r => r.op === 'installed')"));
    // Name and version are read from the file name: the name is what stands before the extension,
    // and the version is the part after the dash.
    EXPECT_EQ(run_script(window, "return __replies.find(r => r.op === 'installed');").value(),
              json({{"kivorSolvakReply", 1},
                    {"op", "installed"},
                    {"id", 7},
                    {"apps", json::array({{{"key", "ChatTool-1.2.AppImage"},
                                           {"location", installed.string()},
                                           {"name", "ChatTool-1.2"},
                                           {"version", "1.2"}}})}}));
  });
}

TEST_F(InstallBridge, ReportsProgressWhileASlowDownloadArrives) {
  // Less than one 2 MiB chunk, so progress has to come from what the page has read, not from what
  // was handed to the shell.
  const std::size_t size = 1024 * 1024;
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    const std::string url = "/download/Paced.AppImage?pace_ms=60&size=" + std::to_string(size);
    EXPECT_EQ(install(window, {{"op", "install"}, {"key", 5}, {"url", url}})["state"], "installed");
    const auto progress = run_script(window, "return repliesOf(5).filter(r => r.op === 'progress');").value();
    ASSERT_GE(progress.size(), 2u) << progress.dump();
    std::size_t received = 0;
    // The last reply is left out because it may repeat the amount of the one before and has a rate
    // of 0. The others must grow strictly.
    for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
      EXPECT_GT(progress[i]["received"].get<std::size_t>(), received);
      received = progress[i]["received"];
      EXPECT_EQ(progress[i]["total"], size);
      EXPECT_GT(progress[i]["rate"].get<double>(), 0.0);
    }
    EXPECT_EQ(progress.back()["received"], size);
    EXPECT_EQ(log_.calls_of("kivor_solvak_chunk"), (std::vector<json>{{{"data", size}}}));  // one chunk at the end
    EXPECT_EQ(read_file(applications() / "Paced.AppImage"), download_bytes(size));
  });
}

TEST_F(InstallBridge, TheExpectedSizeComesFromTheResponseOrTheCatalogue) {
  struct Case {
    std::string name;
    std::string query;  // of the download
    json size;          // in the request
    json begin_total;
    json last_total;
    json final_state;
    std::vector<std::string> states;
    bool discarded;  // the shell was asked to drop the download
  };
  const std::vector<std::string> through = {"downloading", "verifying", "installing"};
  // Copies the shared steps and adds the last state, so through itself stays unchanged for the
  // next row.
  auto then = [&](const std::string& last) {
    auto all = through;
    all.push_back(last);
    return all;
  };
  // The total told to the shell is the response's length if it has one, else the catalogue's size,
  // else null. For a catalogue size of 1000000, 3000 bytes more are accepted, while 5000 more or
  // fewer fail before installing. Without a length the shell is promised 1000000 and gets 1003000:
  // the page lets that pass, but the shell refuses the install.
  const Case cases[] = {
      {"with a length", "size=3000", nullptr, 3000, 3000, {{"state", "installed"}}, then("installed"), false},
      {"catalogue size", "size=3000&length=0", 3000, 3000, 3000, {{"state", "installed"}}, then("installed"), false},
      {"neither", "size=3000&length=0", nullptr, nullptr, 3000, {{"state", "installed"}}, then("installed"), false},
      {"within the tolerance",
       "size=1003000",
       1000000,
       1003000,
       1003000,
       {{"state", "installed"}},
       then("installed"),
       false},
      {"tolerated here, refused by the shell",
       "size=1003000&length=0",
       1000000,
       1000000,
       1000000,
       {{"state", "failed"}, {"reason", "incomplete download"}},
       then("failed"),
       true},
      {"5000 more",
       "size=1005000",
       1000000,
       1005000,
       1005000,
       {{"state", "failed"}, {"reason", "size differs from the catalogue"}},
       {"downloading", "verifying", "failed"},
       true},
      {"5000 fewer",
       "size=995000",
       1000000,
       995000,
       995000,
       {{"state", "failed"}, {"reason", "size differs from the catalogue"}},
       {"downloading", "verifying", "failed"},
       true},
  };
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    int n = 0;
    for (const auto& c : cases) {
      log_.clear();
      const std::string key = "size-" + std::to_string(++n);
      json request = {{"op", "install"}, {"key", key}, {"url", "/download/" + key + ".AppImage?" + c.query}};
      // Left out altogether when there is no size, as in a request that never had one.
      if (!c.size.is_null()) request["size"] = c.size;
      const json last = install(window, request);
      EXPECT_EQ(last["state"], c.final_state["state"]) << c.name << ": " << last.dump();
      if (c.final_state.contains("reason")) {
        EXPECT_EQ(last["reason"], c.final_state["reason"]) << c.name;
      }
      EXPECT_EQ(states(window, key), json(c.states)) << c.name;
      const auto begins = log_.calls_of("kivor_solvak_begin");
      ASSERT_EQ(begins.size(), 1u) << c.name;
      EXPECT_EQ(begins[0]["total"], c.begin_total) << c.name;
      // With no size known at all, the last reply gives the received amount as the total, 3000 in
      // the third row.
      EXPECT_EQ(
          run_script(window, "return repliesOf(" + js(key) + ").filter(r => r.op === 'progress').pop().total;").value(),
          c.last_total)
          << c.name;
      // A job that fails after the download has begun must tell the shell to drop it, while a
      // finished install leaves nothing to drop.
      EXPECT_EQ(log_.calls_of("kivor_solvak_cancel").size(), c.discarded ? 1u : 0u) << c.name;
    }
  });
}

TEST_F(InstallBridge, FileNamesComeFromTheAddressWithoutQueryOrFragment) {
  struct Case {
    std::string key, url;
    json kind;
    std::string filename;  // handed to the shell; "" when the job never begins
    json final_state;
  };
  // A path that ends in a slash has no file name, so the key with .exe added is used. Escapes are
  // decoded as UTF-8, so %D9%81 becomes one letter of two bytes. An escape that is cut short, as
  // in %A4%A., cannot be decoded and ends the job.
  const Case cases[] = {
      {"n1", "/download/dir/?size=10", "AppImage", "n1.exe", {{"state", "installed"}}},
      {"n2", "/download/Frag.AppImage?size=10#part", nullptr, "Frag.AppImage", {{"state", "installed"}}},
      {"n3",
       "/download/%D9%81.deb?size=10",
       nullptr,
       "\xD9\x81.deb",
       {{"state", "failed"}, {"reason", "unsupported installer kind"}}},
      {"n4", "/download/Bad%E0%A4%A.AppImage?size=10", nullptr, "", {{"state", "failed"}, {"reason", "bad file name"}}},
  };
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    for (const auto& c : cases) {
      log_.clear();
      json request = {{"op", "install"}, {"key", c.key}, {"url", c.url}};
      if (!c.kind.is_null()) request["kind"] = c.kind;
      const json last = install(window, request);
      EXPECT_EQ(last["state"], c.final_state["state"]) << c.key << ": " << last.dump();
      if (c.final_state.contains("reason")) {
        EXPECT_EQ(last["reason"], c.final_state["reason"]) << c.key;
      }
      const auto begins = log_.calls_of("kivor_solvak_begin");
      if (c.filename.empty()) {
        EXPECT_TRUE(begins.empty()) << c.key;
        // The name is worked out before anything else, so not even a downloading state is posted.
        EXPECT_EQ(states(window, c.key), json::array({"failed"}));
      } else {
        ASSERT_EQ(begins.size(), 1u) << c.key;
        EXPECT_EQ(begins[0]["filename"], c.filename) << c.key;
      }
    }
    EXPECT_TRUE(fs::exists(applications() / "n1.exe"));
    EXPECT_TRUE(fs::exists(applications() / "Frag.AppImage"));
  });
}

TEST_F(InstallBridge, AFailedDownloadIsReportedAndDiscarded) {
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    EXPECT_EQ(install(window, {{"op", "install"}, {"key", "gone"}, {"url", "/download/gone.AppImage?status=404"}}),
              state("gone", "failed", {{"reason", "download 404"}}));
    EXPECT_EQ(states(window, "gone"), json::array({"downloading", "failed"}));
    // The status is checked before the shell is told of a download, so there is no begin, yet the
    // cancel on failure is sent all the same.
    EXPECT_TRUE(log_.calls_of("kivor_solvak_begin").empty());
    EXPECT_EQ(log_.calls_of("kivor_solvak_cancel").size(), 1u);

    // The shell's own refusal is the reason, word for word.
    EXPECT_EQ(install(window, {{"op", "install"}, {"key", "txt"}, {"url", "/download/notes.txt?size=10"}}),
              state("txt", "failed", {{"reason", "unsupported installer kind"}}));
  });
}

TEST_F(InstallBridge, DebianPackagesGoThroughTheSystemInstaller) {
  FakePrograms fakes(root_ / "fakes", env_);
  fakes.put_on_path({"pkexec"});
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    // Set just before each install, because the fake reads it when it is run. 100 stands for a
    // package tool that fails, and the code appears in the reason.
    env_.set("KIVOR_FAKE_EXIT", "100");
    EXPECT_EQ(install(window, {{"op", "install"}, {"key", "refused"}, {"url", "/download/tool.deb?size=100"}}),
              state("refused", "failed", {{"reason", "installer exit 100"}}));
    env_.set("KIVOR_FAKE_EXIT", "0");
    // A system package has no single program file, so the path is empty.
    EXPECT_EQ(install(window, {{"op", "install"}, {"key", "ok"}, {"url", "/download/tool.deb?size=100"}}),
              state("ok", "installed", {{"path", ""}}));
    // The package tool gets the download where the install took it to, under its own name.
    const auto calls = fakes.calls(2);
    ASSERT_EQ(calls.size(), 2u);
    for (const std::string& call : calls) {
      // Only the start of the folder name is fixed, so the check covers what comes before it and
      // the file name at the end.
      const std::string prefix = "pkexec [apt-get] [install] [-y] [" + (downloads() / ".installing-").string();
      EXPECT_TRUE(call.starts_with(prefix) && call.ends_with("/tool.deb]")) << call;
    }
    // Holds for both installs, so the refused package was removed as well.
    EXPECT_TRUE(fs::is_empty(downloads()));
  });
}

TEST_F(InstallBridge, ACancelDuringTheDownloadEndsTheJobAsCancelled) {
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    // Nobody has this key. The request must be ignored, which is checked at the end, when any
    // reply would long have come.
    ASSERT_TRUE(run_script(window, "ask({op: 'cancel', key: 'nobody'}); return 1;"));
    const std::string url = "/download/Long.AppImage?pace_ms=50&size=" + std::to_string(4 * 1024 * 1024);
    ASSERT_TRUE(run_script(window, "ask({op: 'install', key: 'long', url: " + js(url) + "}); return 1;"));
    // Waits for the first progress, so the cancel arrives while data is flowing and not before the
    // job has started.
    ASSERT_TRUE(wait_for(window, "repliesOf('long').some(r => r.op === 'progress')"));
    ASSERT_TRUE(run_script(window, "ask({op: 'cancel', key: 'long'}); return 1;"));
    ASSERT_TRUE(wait_for(window, "finalOf('long')"));
    const json last = run_script(window, "return finalOf('long');").value();
    EXPECT_EQ(last["state"], "cancelled");
    // The reason is only required to be some text; its wording is not fixed here.
    EXPECT_TRUE(last["reason"].is_string() && !last["reason"].get<std::string>().empty()) << last.dump();
    EXPECT_EQ(states(window, "long"), json::array({"downloading", "cancelled"}));
    // The page reports the end without waiting for the shell, so the call and the removal of the
    // file may come a little later.
    EXPECT_TRUE(eventually([&] { return !log_.calls_of("kivor_solvak_cancel").empty(); }));
    EXPECT_TRUE(eventually([&] { return !fs::exists(downloads() / "Long.AppImage"); }));
    EXPECT_TRUE(log_.calls_of("kivor_solvak_install").empty());
    // An ignored request gives nothing to wait for, so a marker shows that the replies are
    // complete before the list is found empty.
    settle(window);
    EXPECT_EQ(run_script(window, "return repliesOf('nobody');").value(), json::array());
  });
}

TEST_F(InstallBridge, JobsTakeTurnsWithTheShellsOneDownload) {
  const std::size_t size_a = 3 * 1024 * 1024 + 5;
  const std::size_t size_b = 1024 * 1024 + 3;
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    const std::string a = "/download/First.AppImage?pace_ms=20&size=" + std::to_string(size_a);
    const std::string b = "/download/Second.AppImage?size=" + std::to_string(size_b);
    const std::string c = "/download/Third.AppImage?size=10";
    // All four requests go out in one script. The first download is slowed down, so the other two
    // jobs are still waiting when the cancel for c arrives.
    ASSERT_TRUE(run_script(window, "ask({op: 'install', key: 'a', url: " + js(a) +
                                       "});"
                                       "ask({op: 'install', key: 'b', url: " +
                                       js(b) +
                                       "});"
                                       "ask({op: 'install', key: 'c', url: " +
                                       js(c) +
                                       "});"
                                       "ask({op: 'cancel', key: 'c'}); return 1;"));
    ASSERT_TRUE(wait_for(window, "finalOf('a') && finalOf('b') && finalOf('c')", std::chrono::seconds(30)));
    EXPECT_EQ(run_script(window, "return finalOf('a').state;").value(), "installed");
    EXPECT_EQ(run_script(window, "return finalOf('b').state;").value(), "installed");
    // A job cancelled while it waits has the fixed reason "cancelled", as no download was
    // interrupted.
    EXPECT_EQ(run_script(window, "return finalOf('c');").value(), state("c", "cancelled", {{"reason", "cancelled"}}));
    EXPECT_EQ(read_file(applications() / "First.AppImage"), download_bytes(size_a));
    EXPECT_EQ(read_file(applications() / "Second.AppImage"), download_bytes(size_b));

    // One download in the shell at a time: each begin follows the previous job's install.
    std::vector<std::string> order;
    // Chunks are left out because only the frame of each job matters. Two begin and install pairs,
    // with no cancel between them, show that c never reached the shell.
    for (const auto& name : log_.names()) {
      if (name != "kivor_solvak_chunk") order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"kivor_solvak_begin", "kivor_solvak_install", "kivor_solvak_begin",
                                               "kivor_solvak_install"}));
  });
}

// The shell's one catalogue download belongs to the window that began it: a
// second window's job fails cleanly, the first one's bytes stay its own.
TEST_F(InstallBridge, TwoCatalogueWindowsInstallingAtOnceNeverMix) {
  const std::size_t size_a = 3 * 1024 * 1024 + 5;
  const std::size_t size_b = 1024 * 1024 + 3;
  run_catalogue([&](casement::AppHandle& app, casement::Window& window) {
    auto second = open_catalogue(app, "private-catalogue");
    const std::string a = "/download/First.AppImage?pace_ms=20&size=" + std::to_string(size_a);
    const std::string b = "/download/Second.AppImage?size=" + std::to_string(size_b);
    ASSERT_TRUE(run_script(window, "ask({op: 'install', key: 'a', url: " + js(a) + "}); return 1;"));
    // Once a chunk is in the log the shell's download surely belongs to the first window, and with
    // 1 MiB and 5 bytes still to come at a slow pace it is not finished yet.
    ASSERT_TRUE(eventually([&] { return !log_.calls_of("kivor_solvak_chunk").empty(); }));
    // The second window is refused at once instead of being queued: turns are taken among the jobs
    // of one page, not between windows.
    EXPECT_EQ(install(second, {{"op", "install"}, {"key", "b"}, {"url", b}}),
              state("b", "failed", {{"reason", std::string(OTHER_WINDOWS_DOWNLOAD)}}));
    ASSERT_TRUE(wait_for(window, "finalOf('a')", std::chrono::seconds(30)));
    EXPECT_EQ(run_script(window, "return finalOf('a').state;").value(), "installed");
    // Shows that the refused job, and its clean-up, did not touch the download of the other
    // window.
    EXPECT_EQ(read_file(applications() / "First.AppImage"), download_bytes(size_a));

    // Once the first is installed, the second window's next try goes through.
    EXPECT_EQ(install(second, {{"op", "install"}, {"key", "b2"}, {"url", b}}),
              state("b2", "installed", {{"path", (applications() / "Second.AppImage").string()}}));
    EXPECT_EQ(read_file(applications() / "Second.AppImage"), download_bytes(size_b));
    EXPECT_TRUE(fs::is_empty(downloads()));
  });
}

// Only a missing or empty kind is sent as null.
TEST_F(InstallBridge, AKindOfZeroOrFalseIsSentAsItIs) {
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    const json kinds = json::array({0, false, "", nullptr, "appimage"});
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      json request = {{"op", "install"}, {"key", "k" + std::to_string(i)}, {"url", "/download/Tool.AppImage?size=10"}};
      // The null entry stands for a request without the field at all, unlike the empty string,
      // which is sent as it is.
      if (!kinds[i].is_null()) request["kind"] = kinds[i];
      (void)install(window, request);
    }
    // 0 and false would be lost to a plain truth test in the page, so they are listed beside the
    // two entries that do become null.
    EXPECT_EQ(log_.calls_of("kivor_solvak_install"),
              (std::vector<json>{{{"kind", 0}}, {{"kind", false}}, {{"kind", nullptr}}, {{"kind", nullptr}},
                                 {{"kind", "appimage"}}}));
  });
}

TEST_F(InstallBridge, LaunchAnswersWithTheShellsRefusal) {
  run_catalogue([&](casement::AppHandle&, casement::Window& window) {
    // No install has run in this test, so the folder may not exist yet.
    fs::create_directories(applications());
    const fs::path program = applications() / "kivor-hello.AppImage";
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    // Linux refuses to run a file that is still open for writing.
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    fs::permissions(program, fs::perms::owner_all);
    // An existing program outside the applications folder, a missing one inside it, no path at
    // all, and a real one whose path is wrapped in quotes, which must be accepted.
    const json requests = json::array({
        {{"op", "launch"}, {"id", "system"}, {"path", "/usr/bin/true"}},
        {{"op", "launch"}, {"id", "missing"}, {"path", (applications() / "kivor-missing.AppImage").string()}},
        {{"op", "launch"}, {"id", "none"}},
        {{"op", "launch"}, {"id", "ok"}, {"path", "\"" + program.string() + "\""}},
    });
    ASSERT_TRUE(run_script(window, js(requests) + ".forEach(ask); return 1;"));
    ASSERT_TRUE(wait_for(window, "__replies.filter(r => r.op === 'launched').length === 4"));
    // Indexed by id, so the check does not depend on the order in which the four answers come
    // back.
    const json launched = run_script(window,
                                     "return Object.fromEntries(__replies.filter(r => r.op === 'launched')"
                                     ".map(r => [r.id, r]));")
                              .value();
    // A successful launch has no error field at all, which the comparison of whole objects also
    // checks.
    auto reply = [](const std::string& id, std::optional<std::string> error) {
      json r = {{"kivorSolvakReply", 1}, {"op", "launched"}, {"id", id}};
      if (error) r["error"] = *error;
      return r;
    };
    EXPECT_EQ(launched["system"], reply("system", "not a Kivor program"));
    EXPECT_EQ(launched["missing"], reply("missing", "not installed"));
    EXPECT_EQ(launched["none"], reply("none", "not a Kivor program"));
    EXPECT_EQ(launched["ok"], reply("ok", std::nullopt));
  });
}

}  // namespace
}  // namespace kivor
