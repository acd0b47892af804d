// Hostile pages in real windows: whatever a page replaces or sends, the shell stays up, the
// invoke key never reaches page script, answers stay as the native side gave them, and no
// frame, worker or form post reaches a command.
#include <gtest/gtest.h>

#include "app_state.hpp"
#include "harness.hpp"

namespace kivor {
namespace {

using nlohmann::json;
using namespace std::string_literals;
using test::answered;
using test::invoke_script;
using test::open_page;
using test::refused;
using test::run_app;
using test::run_script;
using test::show;
using test::wait_for;

// Takes the key from the app's native state, so that a test can search for it in what a page saw,
// or build a request that carries it.
std::string invoke_key(casement::AppHandle& app) { return casement::detail::HandleAccess::state(app).invoke_key; }

// The key travels as a parameter of the Accept header: for a key "ab" this gives
// "application/json;casement-key=ab".
std::string key_accept(const std::string& key) { return "application/json;casement-key=" + key; }

const std::string PANEL = "https://app.kivor.ir/x";

// Runs `patch` in the page, then calls `plugin:app|name` through the page API, then puts every
// built-in back. `record(value)` keeps what a patch got to see. Answers {answer, seen, timing}.
json call_after_patch(const casement::Window& window, const std::string& patch) {
  // The script copies the functions it needs into constants before the patch runs, so that
  // recording and restoring do not go through replaced ones. For the same reason it loops by index
  // and appends with seen[seen.length]: push and the array iterator are among the things patched.
  // Restoring first removes keys the patch added, then defines the saved descriptors again; a
  // property that refuses is skipped. The three window globals are plain assignments. The timing
  // list is read last, with the built-ins back in place.
  const std::string script = R"(
    const targets = [Promise.prototype, Promise, Response.prototype, JSON, Object.prototype, Map.prototype,
                     Function.prototype, Array.prototype, String.prototype, XMLHttpRequest.prototype,
                     XMLHttpRequestEventTarget.prototype, EventTarget.prototype];
    const ownKeys = Reflect.ownKeys, describeAll = Object.getOwnPropertyDescriptors;
    const define = Object.defineProperty, remove = Reflect.deleteProperty, stringify = JSON.stringify;
    const saved = targets.map(target => describeAll(target));
    const savedGlobals = {fetch: window.fetch, encodeURIComponent: window.encodeURIComponent,
                          XMLHttpRequest: window.XMLHttpRequest};
    const seen = [];
    const record = (...values) => {
      for (let i = 0; i < values.length; ++i) {
        try {
          const value = values[i];
          seen[seen.length] = String(value);
          if (value && typeof value === "object") seen[seen.length] = stringify(value) + " " + String(value.url);
        } catch (error) {}
      }
    };
    let answer;
    try {
      )" + patch + R"(
      const pending = window.__CASEMENT__.core.invoke("plugin:app|name", {});
      answer = {ok: await pending};
    } catch (error) {
      answer = {error: typeof error === "string" ? error : "not a string: " + String(error)};
    }
    for (let t = 0; t < targets.length; ++t) {
      const keys = ownKeys(targets[t]);
      for (let k = 0; k < keys.length; ++k) if (!(keys[k] in saved[t])) remove(targets[t], keys[k]);
      const savedKeys = ownKeys(saved[t]);
      for (let k = 0; k < savedKeys.length; ++k) {
        try { define(targets[t], savedKeys[k], saved[t][savedKeys[k]]); } catch (error) {}
      }
    }
    window.fetch = savedGlobals.fetch;
    window.encodeURIComponent = savedGlobals.encodeURIComponent;
    window.XMLHttpRequest = savedGlobals.XMLHttpRequest;
    const timing = performance.getEntriesByType("resource").map(entry => entry.name);
    return {answer, seen, timing};)";
  auto result = run_script(window, script);
  // The names are request addresses, so a key placed in an address would show up in the result as
  // well.
  return result ? *result : json{{"script", result.error()}};  // "timing" lists what the page sees of its calls
}

// Runs one patch after another in the same window. A patch must neither change the answer nor see
// the key.
TEST(HostilePage, ReplacedBuiltInsSeeNoKeyAndChangeNoAnswer) {
  run_app([](casement::AppHandle& app) {
    const std::string key = invoke_key(app);
    auto main = open_page(app, "main", PANEL);
    struct Case {
      std::string name, patch;
    };
    // Some patches record their arguments and pass the call on, which would expose the key. Others
    // return a forged value, which would change the answer if the page API looked the function up
    // at call time. With encodeURIComponent giving "%FF", for example, the command name would be
    // refused as not UTF-8 text.
    const Case cases[] = {
        {"Promise.prototype.then", R"(
          const then = Promise.prototype.then;
          Promise.prototype.then = function (...args) { record(this, ...args); return then.apply(this, args); };)"},
        {"Promise species", R"(
          Object.defineProperty(Promise.prototype, "constructor", {configurable: true, get() {
            record(this);
            return function Evil(executor) { return new Promise((ok, no) => executor(v => { record(v); ok("forged"); }, no)); };
          }});
          Object.defineProperty(Promise, Symbol.species, {configurable: true, get() { record(this); return undefined; }});)"},
        {"Response.prototype.text", R"(
          Response.prototype.text = function () { record(this); return Promise.resolve('"forged"'); };)"},
        {"Response.prototype getters", R"(
          for (const name of ["ok", "status", "url", "headers", "body"]) {
            Object.defineProperty(Response.prototype, name, {configurable: true, get() { record(this); return false; }});
          }
          Response.prototype.json = function () { record(this); return Promise.resolve("forged"); };)"},
        {"fetch", R"(
          const fetchBefore = window.fetch;
          window.fetch = function (...args) { record(...args); return fetchBefore.apply(this, args); };)"},
        {"XMLHttpRequest methods", R"(
          for (const name of ["open", "send", "setRequestHeader", "getAllResponseHeaders", "getResponseHeader"]) {
            const before = XMLHttpRequest.prototype[name];
            XMLHttpRequest.prototype[name] = function (...args) { record(this, ...args); return before.apply(this, args); };
          })"},
        {"XMLHttpRequest getters and event handlers", R"(
          for (const name of ["status", "responseText", "response", "readyState", "responseURL"]) {
            Object.defineProperty(XMLHttpRequest.prototype, name, {configurable: true, get() { record(this); return "forged"; }});
          }
          for (const name of ["onload", "onloadend", "onerror", "onabort"]) {
            Object.defineProperty(XMLHttpRequestEventTarget.prototype, name, {configurable: true,
                                  get() { record(this); return null; }, set(v) { record(this, v); }});
          }
          const listen = EventTarget.prototype.addEventListener;
          EventTarget.prototype.addEventListener = function (...args) { record(this, ...args); return listen.apply(this, args); };
          EventTarget.prototype.dispatchEvent = function (...args) { record(this, ...args); return true; };)"},
        {"XMLHttpRequest", R"(
          const RequestBefore = window.XMLHttpRequest;
          window.XMLHttpRequest = function () { const request = new RequestBefore(); record(request); return request; };)"},
        {"JSON.parse", R"(
          JSON.parse = function (text) { record(text); return "forged"; };)"},
        {"JSON.stringify", R"(
          const stringifyBefore = JSON.stringify;
          JSON.stringify = function (...args) { record(...args); return '"forged"'; };)"},
        {"encodeURIComponent", R"(
          window.encodeURIComponent = () => "%FF";)"},
        {"setters on Object.prototype", R"(
          for (const name of ["method", "body", "headers", "signal", "window", "mode", "credentials", "referrer",
                              "value", "get", "set", "writable", "enumerable", "configurable"]) {
            Object.defineProperty(Object.prototype, name, {__proto__: null, configurable: true,
                                  get() { record(this); return undefined; }, set(v) { record(this, v); }});
          })"},
        {"Function.prototype.call, apply and bind", R"(
          const callBefore = Function.prototype.call;
          Function.prototype.call = function (...args) { record(this, ...args); return "forged"; };
          Function.prototype.apply = function (...args) { record(this, ...args); return "forged"; };
          Function.prototype.bind = function (...args) { record(this, ...args); return () => "forged"; };)"},
        {"Map.prototype and Array.prototype", R"(
          Map.prototype.get = function (...args) { record(this, ...args); return undefined; };
          Array.prototype.push = function (...args) { record(this, ...args); return 0; };
          Array.prototype[Symbol.iterator] = function () { record(this); return [][Symbol.iterator](); };)"},
    };
    for (const auto& c : cases) {
      // Loads the page anew, so the page API is set up with untouched built-ins before the next
      // patch.
      show(main, PANEL);
      const json result = call_after_patch(main, c.patch);
      EXPECT_EQ(result["answer"], answered("Kivor-vorpel")) << c.name << " " << result.dump();
      // Searches the whole dump, so the key is looked for in the answer, the recorded values and
      // the timing names at once.
      EXPECT_EQ(result.dump().find(key), std::string::npos) << c.name << " " << result.dump();
    }
    // The page is not reloaded after the last patch, so this call also runs on the restored
    // built-ins.
    EXPECT_EQ(invoke_script(main, "plugin:app|name"), answered("Kivor-vorpel"));
  });
}

// Whatever goes wrong in a call, invoke must return a promise, and that promise must reject with a
// string. It must not throw at the caller or reject with an object.
TEST(HostilePage, EveryFailureOfACallIsARejectionWithAText) {
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL);
    struct Case {
      // Both are JavaScript source pasted into the script, not values, which is why command names
      // carry their own single quotes.
      std::string command, args;
      json expected;  // null: any text
    };
    // The first rows fail while the arguments become JSON: a BigInt, a cycle, and toJSON or a
    // getter that throws. An Error is reported by its message and a thrown string as it is; where
    // the message is itself an object, any text will do. A lone surrogate cannot be
    // percent-encoded. The text with a zero character needs the s suffix, since a plain C string
    // would end at "na". The last three rows pass body objects as arguments, and those calls
    // succeed.
    const Case cases[] = {
        {"'plugin:app|name'", "{n: 1n}", nullptr},
        {"'plugin:app|name'", "(() => { const a = {}; a.a = a; return a; })()", nullptr},
        {"'plugin:app|name'", "{toJSON() { throw new Error('no JSON here'); }}", "no JSON here"},
        {"'plugin:app|name'", "{toJSON() { throw {message: {}}; }}", nullptr},
        {"'plugin:app|name'", "{get x() { throw 'a getter'; }}", "a getter"},
        {"'plugin:app|\\uD800'", "{}", nullptr},
        {"'plugin:app|na\\u0000me'", "{}", "Command plugin:app|na\0me not allowed by ACL"s},
        {"{toString() { throw 'a name'; }}", "{}", "a name"},
        {"'plugin:app|name'", "new Blob(['{}'])", "Kivor-vorpel"},
        {"'plugin:app|name'", "(() => { const f = new FormData(); f.append('a', 'b'); return f; })()", "Kivor-vorpel"},
        {"'plugin:app|name'", "new URLSearchParams('a=b')", "Kivor-vorpel"},
    };
    for (const auto& c : cases) {
      // Keeps the outcomes apart: an exception thrown by invoke itself comes back as "threw" and a
      // return value that is no promise as "notAPromise". Neither has the "error" key that is
      // asserted below, so both fail the test.
      const std::string script = R"(
        let pending;
        try { pending = window.__CASEMENT__.core.invoke()" + c.command + ", " + c.args + R"(); }
        catch (error) { return {threw: String(error)}; }
        if (!(pending instanceof Promise)) return {notAPromise: String(pending)};
        try { return {ok: await pending}; }
        catch (error) { return {error: error, type: typeof error}; })";
      // A script that could not run gives an object without "error", and so fails as well.
      const json result = run_script(main, script).value_or(json{{"script", "failed"}});
      const std::string where = c.command + " " + c.args + " " + result.dump();
      // The app's name as expected value marks a row whose call should succeed; the refusal texts
      // never equal it.
      if (c.expected == "Kivor-vorpel") {
        EXPECT_EQ(result, answered("Kivor-vorpel")) << where;
        continue;
      }
      // Fatal, because reading a key from a const json requires that the key exists.
      ASSERT_TRUE(result.contains("error")) << where;
      // Checked on its own because many rows accept any text, and an Error object would turn into
      // a bare {} on its way out of the page.
      EXPECT_EQ(result["type"], "string") << where;
      if (!c.expected.is_null()) {
        EXPECT_EQ(result["error"], c.expected) << where;
      }
    }
    EXPECT_EQ(invoke_script(main, "plugin:app|name"), answered("Kivor-vorpel"));
  });
}

// What the page API's transport answers a request that a page makes itself (the test hands it
// the real key: the page cannot find it).
TEST(HostilePage, RequestsBesideThePageApiAreRefusedAndEndNothing) {
  // Sends requests to the casement-ipc address with fetch instead of the page API, and compares
  // status and body exactly.
  run_app([](casement::AppHandle& app) {
    const std::string key = invoke_key(app);
    const std::string with_key = key_accept(key);
    // Answers are JSON, so the expected body is the dumped string, quotation marks included.
    const std::string from_api = json("the call does not come from the page API").dump();
    struct Case {
      // The path is already percent-encoded and the body is JavaScript source. An empty accept
      // means that the script sets no such header.
      std::string url, path, body, accept;
      json expected;  // the status and the text
    };
    // Neither %FF nor %ED%A0%80, an encoded surrogate, is valid UTF-8. From other.example a bad
    // name gets the UTF-8 message and a good one the ACL message, so the name is judged before the
    // permission. The one row with the real key, a good name and an allowed page gets 200. The
    // rows after it lack the real key and get the same refusal whatever type of body they send.
    // json{400, text} builds a two-element array, the shape the script returns.
    const Case cases[] = {
        {PANEL, "%FF", "'{}'", with_key, json{400, json("the command name is not UTF-8 text").dump()}},
        {PANEL, "plugin%3Aapp%7C%ED%A0%80", "'{}'", with_key, json{400, json("the command name is not UTF-8 text").dump()}},
        {"https://other.example/x", "%FF", "'{}'", with_key,
         json{400, json("the command name is not UTF-8 text").dump()}},
        {"https://other.example/x", "plugin%3Aapp%7Cname", "'{}'", with_key,
         json{400, json("Command plugin:app|name not allowed by ACL").dump()}},
        {PANEL, "plugin%3Aapp%7Cname", "'{}'", with_key, json{200, json("Kivor-vorpel").dump()}},
        {PANEL, "plugin%3Aapp%7Cname", "'{}'", "application/json", json{400, from_api}},
        {PANEL, "plugin%3Aapp%7Cname", "new Blob(['{}'])", "", json{400, from_api}},
        {PANEL, "plugin%3Aapp%7Cname", "new Blob(['{}'], {type: 'text/plain'})", "", json{400, from_api}},
        {PANEL, "plugin%3Aapp%7Cname", "(() => { const f = new FormData(); f.append('a', 'b'); return f; })()", "",
         json{400, from_api}},
        {PANEL, "plugin%3Aapp%7Cname", "new URLSearchParams('a=b')", "", json{400, from_api}},
        {PANEL, "plugin%3Aapp%7Cname", "new Uint8Array([1])", "", json{400, from_api}},
        {PANEL, "plugin%3Aapp%7Cname", "'{}'", "application/json;casement-key=" + std::string(32, '0'),
         json{400, from_api}},
    };
    auto main = open_page(app, "main", PANEL);
    for (const auto& c : cases) {
      // The request has to come from a page at the case's address, since the answer depends on it.
      show(main, c.url);
      // Dumping the value as JSON yields a quoted JavaScript string. Without the header the
      // browser sends its own default Accept.
      const std::string headers =
          c.accept.empty() ? "" : ", headers: {'Accept': " + json(c.accept).dump() + "}";
      const std::string script = "const r = await fetch('casement-ipc://localhost/" + c.path +
                                 "?length=2', {method: 'POST', body: " + c.body + headers +
                                 "}); return [r.status, await r.text()];";
      EXPECT_EQ(run_script(main, script).value_or(json("failed")), c.expected) << c.url << " " << c.path << " " << c.body;
    }
    show(main, PANEL);
    // After the refusals the page API still works in the same window.
    EXPECT_EQ(invoke_script(main, "plugin:app|name"), answered("Kivor-vorpel"));
  });
}

// Calls that a page leaves behind are aborted in the page and answered into nothing natively.
TEST(HostilePage, CallsInFlightWhenThePageGoesAwayEndNothing) {
  // Leaves a page with many calls open, three times over, and checks that the next page gets its
  // own answer.
  run_app([](casement::AppHandle& app) {
    auto main = open_page(app, "main", PANEL);
    for (int round = 0; round < 3; ++round) {
      // Starts 1000 calls a round, two in each of 500 steps, and returns without awaiting them, so
      // that many can still be open when the page changes. The empty catch keeps aborted calls
      // from becoming unhandled rejections.
      ASSERT_TRUE(run_script(main, R"(
        const invoke = window.__CASEMENT__.core.invoke;
        for (let i = 0; i < 500; ++i) {
          invoke("plugin:app|name").catch(() => {});
          invoke("plugin:path|basename", {path: "/a/b" + i}).catch(() => {});
        }
        return true;)"));
      show(main, PANEL + "?after=" + std::to_string(round));
      // A late answer to a call of the old page, say "b499" for /a/b499, must not end up here.
      EXPECT_EQ(invoke_script(main, "plugin:app|name"), answered("Kivor-vorpel"));
    }
  });
}

// Awaits listen, so the listener is in place before the script returns; an event emitted earlier
// would go unnoticed. The payloads stay in window.__leaks for the final check.
const char* LISTEN_FOR_LEAKS = R"(
  window.__leaks = [];
  await window.__CASEMENT__.event.listen("page-leak", e => window.__leaks.push(e.payload));
  return true;)";

// The frame at https://deep.sub.kivor.ir (admitted by its own origin) makes the call C itself.
json call_from_frame(const casement::Window& panel, const json& call) {
  // Empties the message list first, or the search below would find the reply to an earlier call.
  run_script(panel, "window.__messages.length = 0; document.getElementById('inner').contentWindow.postMessage(" +
                        json{{"call", call}}.dump() + ", '*'); return true;");
  // When no reply comes, the text returned here equals none of the expected answers.
  if (!wait_for(panel, "window.__messages.some(m => m.called)")) return "no answer";
  return run_script(panel, "return window.__messages.find(m => m.called).called;").value_or(json("failed"));
}

// Tries to emit "page-leak" from a frame, from workers and by a form post. The panel listens for
// that event throughout, so a call that got through would leave its payload in the list even if
// its answer looked like a refusal.
TEST(HostilePage, FramesWorkersAndFormPostsReachNoCommand) {
  run_app([](casement::AppHandle& app) {
    // The real key is used here, so that the refusal rests on where the call comes from and not on
    // a wrong key.
    const std::string with_key = key_accept(invoke_key(app));
    const std::string emit_address = "casement-ipc://localhost/plugin%3Aevent%7Cemit?length=40";
    const std::string leak = R"({"event":"page-leak","payload":"frame"})";
    const json refused_frame = {{"status", 400}, {"text", json("the call does not come from the window's top document").dump()}};
    auto panel = open_page(app, "main", "https://app.kivor.ir/frame?src=https://deep.sub.kivor.ir/caller");
    // A new frame starts with a blank document that the panel can read. null shows that it has
    // moved on to the other origin.
    ASSERT_TRUE(wait_for(panel, "document.getElementById('inner').contentDocument === null"));  // cross-origin
    ASSERT_EQ(run_script(panel, LISTEN_FOR_LEAKS).value_or(json()), true);

    const json base = {{"address", emit_address}, {"body", leak}, {"accept", with_key}};
    EXPECT_EQ(call_from_frame(panel, base), refused_frame);
    json worker = base;
    worker["worker"] = true;
    EXPECT_EQ(call_from_frame(panel, worker), refused_frame);
    json without_key = base;
    without_key["accept"] = "application/json";
    // The same frame without the key gets the page API message instead, so the key is checked
    // before the place of the call.
    EXPECT_EQ(call_from_frame(panel, without_key),
              (json{{"status", 400}, {"text", json("the call does not come from the page API").dump()}}));

    // A text/plain form post of the frame shaped so that its body is the JSON of the call.
    ASSERT_TRUE(run_script(panel, "const inner = document.getElementById('inner'); window.__posted = false;"
                                  " inner.onload = () => { window.__posted = true; }; return true;"));
    // A text/plain form sends name=value, and the equals sign falls inside the payload string. The
    // body thus reads {"event":"page-leak","payload":"="}, which is valid JSON for emit.
    const json form = {{"form", true},
                       {"address", emit_address},
                       {"name", R"({"event":"page-leak","payload":")"},
                       {"value", R"("})"}};
    run_script(panel, "document.getElementById('inner').contentWindow.postMessage(" + json{{"call", form}}.dump() +
                          ", '*'); return true;");
    // The flag and the load handler were set before the post, so the load that follows it cannot
    // be missed. The answer itself is not readable here; the list of leaks shows whether the post
    // had an effect.
    EXPECT_TRUE(wait_for(panel, "window.__posted"));

    // A worker of the panel's own origin cannot find the key: a guessed one gets nowhere.
    const std::string worker_script = R"(
      const source = "onmessage = async e => { const r = await fetch(e.data.address, {method: 'POST', body: e.data.body," +
        " headers: {'Accept': e.data.accept}}); postMessage([r.status, await r.text()]); };";
      const worker = new Worker(URL.createObjectURL(new Blob([source])));
      return await new Promise(done => {
        worker.onmessage = e => done(e.data);
        worker.postMessage({address: )" + json(emit_address).dump() + ", body: " + json(leak).dump() +
                                      R"(, accept: "application/json;casement-key=" + "0".repeat(32)});
      });)";
    // The worker returns status and text as a pair. A wrong key gets the same refusal as a missing
    // one.
    EXPECT_EQ(run_script(panel, worker_script).value_or(json()),
              (json{400, json("the call does not come from the page API").dump()}));

    // The panel itself still calls, and nothing above reached a command.
    ASSERT_TRUE(run_script(panel, "await window.__CASEMENT__.event.emit('page-leak', 'panel'); return true;"));
    // The panel's own event is emitted last, so anything that had reached emit before would
    // already stand in front of it.
    EXPECT_TRUE(wait_for(panel, "window.__leaks.length > 0"));
    // Exactly one entry: "frame", "=" or a second payload would make the lists differ.
    EXPECT_EQ(run_script(panel, "return window.__leaks;").value_or(json()), json::array({"panel"}));
  });
}

// A frame of the same origin can reach its parent's objects, so its call goes through the parent's
// page API and gets the parent's answer.
TEST(HostilePage, ASameOriginFrameCallingItsParentsInvokeIsJudgedAsTheParent) {
  run_app([](casement::AppHandle& app) {
    auto panel = open_page(app, "main", "https://app.kivor.ir/frame?src=https://app.kivor.ir/caller");
    ASSERT_TRUE(wait_for(panel, "document.getElementById('inner').contentDocument.readyState === 'complete'"));
    // frame.Function builds the function among the frame's globals, so the code runs as the
    // frame's and "parent" is the panel. The js delimiter is needed because the script contains a
    // closing parenthesis followed by a quotation mark, which would end a plain raw string.
    const std::string script = R"js(
      const frame = document.getElementById("inner").contentWindow;
      return await frame.Function("return parent.__CASEMENT__.core.invoke('plugin:app|name', {})")();)js";
    EXPECT_EQ(run_script(panel, script).value_or(json()), "Kivor-vorpel");
  });
}

// From <gdk/gdkx.h>, whose X11 macros (None, Status) break the test framework's headers.
extern "C" GType gdk_x11_drag_context_get_type();

// Files dropped on a window: the toolkit's selection of a real clipboard stands in for the
// drop's data, an X11 drag context that took no part in a real drag for its context.
void drop_uris(WebKitWebView* view, const std::vector<std::string>& uris) {
  // A selection with a name of its own, so the desktop's clipboard is left alone.
  GtkClipboard* clipboard = gtk_clipboard_get(gdk_atom_intern_static_string("KIVOR_TEST_DROP"));
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  // On the heap because GTK asks for the data through a callback, after this statement. The second
  // callback deletes the list when the selection is cleared or given new contents.
  auto* owned = new std::vector<std::string>(uris);
  gtk_clipboard_set_with_data(
      clipboard, &target, 1,
      [](GtkClipboard*, GtkSelectionData* data, guint, gpointer list) {
        // GTK expects an array of C strings ended by a null pointer. The pointers lead into the
        // strings of the list, which outlives this call.
        std::vector<gchar*> pointers;
        for (auto& uri : *static_cast<std::vector<std::string>*>(list)) pointers.push_back(uri.data());
        pointers.push_back(nullptr);
        gtk_selection_data_set_uris(data, pointers.data());
      },
      [](GtkClipboard*, gpointer list) { delete static_cast<std::vector<std::string>*>(list); }, owned);
  // Runs the main loop until the data is there and returns a copy that the caller must free.
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string("text/uri-list"));
  ASSERT_NE(data, nullptr);
  GObject* context = G_OBJECT(g_object_new(gdk_x11_drag_context_get_type(), nullptr));
  // The arguments follow the signal's signature: context, x, y, data, info, time. They pass
  // through a variable argument list, so the last two are written as unsigned to match guint.
  g_signal_emit_by_name(view, "drag-data-received", context, 1, 1, data, 0u, 0u);
  g_object_unref(context);
  gtk_selection_data_free(data);
}

TEST(HostilePage, ADroppedFileWhoseNameIsNotUtf8ReachesTheListenerReplaced) {
  // Drops two files in one go, one of them with a name that cannot be written as text, and reads
  // what the page's listener receives.
  run_app([](casement::AppHandle& app) {
    auto window =
        app.build_window(casement::WindowBuilder("main", casement::ExternalUrl{PANEL}).title("drop").drag_and_drop(true));
    ASSERT_TRUE(window);
    ASSERT_TRUE(test::wait_for_page(*window, PANEL));
    ASSERT_TRUE(run_script(*window, R"(
      window.__drops = [];
      await window.__CASEMENT__.event.listen("casement://drag-drop", e => window.__drops.push(e.payload));
      return true;)"));
    // %C3%A9 is the UTF-8 form of é. %FF can occur nowhere in UTF-8, so that byte has to become
    // U+FFFD before the name can travel as JSON.
    const std::vector<std::string> uris = {"file:///tmp/caf%C3%A9.txt", "file:///tmp/bad%FFname.txt"};
    ASSERT_TRUE(window->with_webview([&](WebKitWebView* view) { drop_uris(view, uris); }));
    // Both files arrive in a single event, whose paths keep the order of the drop.
    ASSERT_TRUE(wait_for(*window, "window.__drops.length === 1"));
    EXPECT_EQ(run_script(*window, "return window.__drops[0];").value_or(json()),
              (json{{"paths", {"/tmp/caf\u00e9.txt", "/tmp/bad\uFFFDname.txt"}}}));
    // The odd name must not have broken the way from the native side to the page.
    EXPECT_EQ(invoke_script(*window, "plugin:app|name"), answered("Kivor-vorpel"));
  });
}

}  // namespace
}  // namespace kivor
