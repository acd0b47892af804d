// The page API of casement. Runs at document start in the top frame of every
// window, before any script of the page. The invoke key lives only in this
// closure and in the requests it sends: no script of the page, no frame and no
// worker can read it.
(function () {
  "use strict";
  if (window.__CASEMENT__) return;

  // Every built-in that a call relies on is taken here, before any script of the page runs,
  // and called through these references only: page code that replaces one later never runs
  // inside a call, so it never sees the key, the address or a request, nor changes an answer.
  var call = Function.prototype.call;
  var uncurry = call.bind.bind(call); // uncurry(f)(self, a, b) is f.call(self, a, b)
  var defineProperty = Object.defineProperty;
  var describe = Object.getOwnPropertyDescriptor;
  var freeze = Object.freeze;
  var keysOf = Object.keys;
  var prototypeOf = Object.getPrototypeOf;
  var setPrototypeOf = Object.setPrototypeOf;
  var create = Object.create;
  var objectPrototype = Object.prototype;
  var isArray = Array.isArray;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var encodeName = encodeURIComponent;
  var StringOf = String;
  var PromiseOf = Promise;
  var MapOf = Map;
  var later = setTimeout;
  var then = uncurry(Promise.prototype.then);
  var isView = ArrayBuffer.isView;
  var bufferLength = getter(ArrayBuffer.prototype, "byteLength");
  var typedArrayLength = getter(prototypeOf(Uint8Array.prototype), "byteLength");
  var dataViewLength = getter(DataView.prototype, "byteLength");
  var mapGet = uncurry(Map.prototype.get);
  var mapSet = uncurry(Map.prototype.set);
  var mapHas = uncurry(Map.prototype.has);
  var mapDelete = uncurry(Map.prototype["delete"]);
  var mapSize = getter(Map.prototype, "size");
  var mapEntries = uncurry(Map.prototype.entries);
  var nextEntry = uncurry(prototypeOf(new Map().entries()).next);

  var SETTLING = freeze(create(null, { constructor: { __proto__: null, value: undefined } }));

  function getter(prototype, name) {
    return uncurry(describe(prototype, name).get);
  }

  // Calls travel by XMLHttpRequest: its answer comes to an event handler of our own, with no
  // promise in between whose `then` or species the page could have replaced. Requests are made
  // from a private subclass whose prototype holds the original members a call uses, so a page
  // that replaces them on XMLHttpRequest.prototype changes nothing here, and the calls stay
  // plain method calls.
  var CallRequest = (function (Base) {
    class CallRequest extends Base {
      constructor() {
        super();
      }
    }
    var members = [
      [Base.prototype, ["open", "send", "setRequestHeader", "status", "responseText"]],
      [XMLHttpRequestEventTarget.prototype, ["onloadend"]],
    ];
    for (var i = 0; i < members.length; ++i) {
      for (var j = 0; j < members[i][1].length; ++j) {
        var name = members[i][1][j];
        defineProperty(CallRequest.prototype, name, describe(members[i][0], name));
      }
    }
    freeze(CallRequest.prototype);
    return CallRequest;
  })(XMLHttpRequest);

  var ENDPOINT = "casement-ipc://localhost/";
  // The key travels as a parameter of the Accept header, which needs no preflight and is sent
  // in place of the default one (a header of its own would cost every call): not in the address,
  // where a page could come to see it. The native side refuses every request without it before
  // reading its body, a Blob or a form among them.
  var ACCEPT = "application/json;casement-key=@CASEMENT_INVOKE_KEY@";

  // The length of raw bytes, or -1 for anything else. The usual arguments (a plain object or
  // an array) are told apart without a throw, which costs more than the rest of a call's script.
  function byteLengthOf(value) {
    if (value === null || typeof value !== "object") return -1;
    if (isView(value)) {
      try {
        return typedArrayLength(value);
      } catch (notTypedArray) {
        return dataViewLength(value);
      }
    }
    var prototype = prototypeOf(value);
    if (prototype === objectPrototype || prototype === null || isArray(value)) return -1;
    try {
      return bufferLength(value);
    } catch (notBuffer) {
      return -1;
    }
  }

  // A call whose only argument is a text this long sends the text itself as the body: the page
  // neither escapes nor copies megabytes (a download chunk) that need neither.
  var LONG_TEXT = 4096;

  // Calls without arguments (the most common kind) send no body: no body to build, send or read.
  var NO_ARGUMENTS = freeze({ __proto__: null, body: undefined, query: "?empty=1" });

  // The body and query of a call: none, raw bytes, a sole long text, or JSON text.
  function callBody(args) {
    if (args === undefined) return NO_ARGUMENTS;
    var length = byteLengthOf(args);
    if (length >= 0) return { __proto__: null, body: args, query: "?bytes=1&length=" + length };
    if (args !== null && typeof args === "object" && !isArray(args)) {
      var prototype = prototypeOf(args);
      if ((prototype === objectPrototype || prototype === null) && !("toJSON" in args)) {
        var keys = keysOf(args);
        if (keys.length === 0) return NO_ARGUMENTS;
        var text = keys.length === 1 ? args[keys[0]] : null;
        if (typeof text === "string" && text.length >= LONG_TEXT) {
          return { __proto__: null, body: text, query: "?text=" + encodeName(keys[0]) + "&length=" + text.length };
        }
      }
    }
    var json = stringify(args);
    // stringify answers undefined for a function or a symbol, as it does for undefined itself.
    if (json === undefined) json = "null";
    return { __proto__: null, body: json, query: "?length=" + json.length };
  }

  // Runs `onValue` or `onError` when the promise settles, without asking the page's
  // Promise.prototype or its species for anything: the promise's `constructor` is found on a
  // prototype of our own (which costs less per call than an own property).
  function whenSettled(promise, onValue, onError) {
    setPrototypeOf(promise, SETTLING);
    then(promise, onValue, onError);
  }

  // Resolves with the command's JSON answer; rejects with a plain text, whatever fails.
  function invoke(command, args) {
    return new PromiseOf(function (resolve, reject) {
      function fail(error) {
        reject(errorText(error));
      }
      try {
        send(command, args, resolve, fail);
      } catch (error) {
        fail(error);
      }
    });
  }

  function send(command, args, resolve, fail) {
    var parts = callBody(args);
    var request = new CallRequest();
    request.open("POST", ENDPOINT + encodeName(command) + parts.query);
    request.setRequestHeader("Accept", ACCEPT);
    // After an answer, a failed transfer or a navigation's abort alike.
    request.onloadend = function () {
      var status = request.status;
      // The transport's own errors can name the address: the page gets a fixed text instead.
      if (status === 0) return fail("the call to " + command + " got no answer");
      var text = request.responseText;
      var value;
      try {
        value = text === "" ? null : parse(text);
      } catch (error) {
        return fail(error);
      }
      if (status >= 200 && status < 300) resolve(value);
      else fail(typeof value === "string" ? value : stringify(value));
    };
    request.send(parts.body);
  }

  // Every rejection is a plain string, also for a failure of the page's own arguments
  // (a BigInt, a cycle, a throwing toJSON).
  function errorText(error) {
    if (typeof error === "string") return error;
    try {
      var message = error !== null && typeof error === "object" ? error.message : undefined;
      return StringOf(message !== undefined && message !== "" ? message : error);
    } catch (unprintable) {
      return "the call failed";
    }
  }

  // ---- events ---------------------------------------------------------

  var listeners = new MapOf(); // event name -> Map(id -> handler)
  var nextListenerId = 1;

  function dispatch(name, payload) {
    var handlers = mapGet(listeners, name);
    if (!handlers) return;
    // A copy: a handler may listen or stop listening.
    var copy = [];
    var count = 0;
    for (var entries = mapEntries(handlers), step = nextEntry(entries); !step.done; step = nextEntry(entries)) {
      defineProperty(copy, count++, { __proto__: null, value: step.value });
    }
    for (var i = 0; i < count; ++i) {
      var entry = copy[i];
      try {
        entry[1]({ event: name, id: entry[0], payload: payload });
      } catch (error) {
        later(function () {
          throw error;
        });
      }
    }
  }

  // A promise of what `onValue` makes of the invoke's answer; a rejection passes through.
  function afterInvoke(pending, onValue, onError) {
    return new PromiseOf(function (resolve, reject) {
      whenSettled(
        pending,
        function (value) {
          try {
            resolve(onValue(value));
          } catch (error) {
            reject(errorText(error));
          }
        },
        function (error) {
          if (onError) onError(error);
          reject(error);
        }
      );
    });
  }

  function unlisten(name, id) {
    var handlers = mapGet(listeners, name);
    if (!handlers || !mapDelete(handlers, id)) {
      return new PromiseOf(function (resolve) {
        resolve();
      });
    }
    if (mapSize(handlers) === 0) mapDelete(listeners, name);
    return invoke("plugin:event|unlisten", { event: name, eventId: id });
  }

  function listen(name, handler) {
    if (typeof handler !== "function") {
      return new PromiseOf(function (resolve, reject) {
        reject("the handler must be a function");
      });
    }
    var id = nextListenerId++;
    if (!mapHas(listeners, name)) mapSet(listeners, name, new MapOf());
    mapSet(mapGet(listeners, name), id, handler);
    return afterInvoke(
      invoke("plugin:event|listen", { event: name, handler: id }),
      function () {
        return function () {
          return unlisten(name, id);
        };
      },
      function () {
        var handlers = mapGet(listeners, name);
        if (handlers) mapDelete(handlers, id);
      }
    );
  }

  function once(name, handler) {
    var stop = null;
    var fired = false;
    return afterInvoke(
      listen(name, function (event) {
        if (fired) return;
        fired = true;
        if (stop) stop();
        handler(event);
      }),
      function (unlistenOnce) {
        stop = unlistenOnce;
        if (fired) stop();
        return unlistenOnce;
      }
    );
  }

  function emit(name, payload) {
    return invoke("plugin:event|emit", { event: name, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, name, payload) {
    return invoke("plugin:event|emit_to", {
      target: target,
      event: name,
      payload: payload === undefined ? null : payload,
    });
  }

  // ---- thin wrappers of the plugin commands ----------------------------

  function plugin(name, commands) {
    var section = {};
    commands.forEach(function (command) {
      section[command] = function (args) {
        return invoke("plugin:" + name + "|" + command, args);
      };
    });
    return freeze(section);
  }

  var api = {
    core: freeze({ invoke: invoke }),
    event: freeze({ listen: listen, once: once, unlisten: unlisten, emit: emit, emitTo: emitTo }),
    app: plugin("app", [
      "name", "version", "identifier", "bundle_type", "supports_multiple_windows",
      "framework_version", "register_listener", "remove_listener",
    ]),
    window: plugin("window", [
      "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
      "title",
    ]),
    webview: plugin("webview", [
      "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
    ]),
    path: plugin("path", [
      "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
    ]),
    image: plugin("image", ["from_bytes", "from_path", "new", "rgba", "size"]),
    resources: plugin("resources", ["close"]),
    menu: plugin("menu", [
      "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
      "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
      "set_text", "text",
    ]),
  };

  defineProperty(window, "__CASEMENT__", { __proto__: null, value: freeze(api), enumerable: false });
  defineProperty(window, "__CASEMENT_INTERNALS__", {
    __proto__: null,
    value: freeze({ invoke: invoke, dispatch: dispatch }),
    enumerable: false,
  });
})();
