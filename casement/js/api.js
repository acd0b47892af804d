// The page API of casement. Runs at document start in the top frame of every
// window, before any script of the page. The invoke key lives only in this
// closure: a frame or script without it cannot reach the native side.
(function () {
  "use strict";
  if (window.__CASEMENT__) return;

  var INVOKE_KEY = "@CASEMENT_INVOKE_KEY@";
  var ENDPOINT = "casement-ipc://localhost/";
  // Taken now, so that page code that replaces them later cannot intercept calls.
  var fetchNative = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isView = ArrayBuffer.isView;
  var keysOf = Object.keys;
  var prototypeOf = Object.getPrototypeOf;
  var isArray = Array.isArray;
  var objectPrototype = Object.prototype;

  function isBytes(value) {
    return value instanceof ArrayBuffer || isView(value);
  }

  // A call whose only argument is a text this long sends the text itself as the body: the page
  // neither escapes nor copies megabytes (a download chunk) that need neither.
  var LONG_TEXT = 4096;

  // The name of the argument when a plain argument object has exactly one, a long text.
  function soleLongText(args) {
    if (args === null || typeof args !== "object" || isArray(args)) return null;
    var prototype = prototypeOf(args);
    if ((prototype !== objectPrototype && prototype !== null) || "toJSON" in args) return null;
    var keys = keysOf(args);
    if (keys.length !== 1) return null;
    var value = args[keys[0]];
    return typeof value === "string" && value.length >= LONG_TEXT ? keys[0] : null;
  }

  // The body and query of a call: raw bytes, a sole long text, or JSON text.
  function callBody(args) {
    if (isBytes(args)) return { body: args, length: args.byteLength, query: "&bytes=1" };
    if (args === undefined) args = {};
    var name = soleLongText(args);
    if (name !== null) {
      var text = args[name];
      return { body: text, length: text.length, query: "&text=" + encodeURIComponent(name) };
    }
    var json = stringify(args);
    return { body: json, length: json.length, query: "" };
  }

  // Resolves with the command's JSON answer; rejects with its error text.
  function invoke(command, args) {
    var call = callBody(args);
    var body = call.body;
    // The length lets the native side take the body in one buffer (text: UTF-16 units, a lower bound).
    var address = ENDPOINT + encodeURIComponent(command) + "?key=" + INVOKE_KEY + "&length=" + call.length + call.query;
    return fetchNative(address, { method: "POST", body: body }).then(function (response) {
      return response.text().then(function (text) {
        var value;
        try {
          value = text === "" ? null : parse(text);
        } catch (error) {
          throw errorText(error);
        }
        if (response.ok) return value;
        throw typeof value === "string" ? value : String(value);
      }, rejectWithText);
    }, rejectWithText);
  }

  // Every rejection is a plain string, also when the transport itself fails (a page
  // that is being left may lose its answer's body).
  function errorText(error) {
    return String(error && error.message ? error.message : error);
  }

  function rejectWithText(error) {
    throw errorText(error);
  }

  // ---- events ---------------------------------------------------------

  var listeners = new Map(); // event name -> Map(id -> handler)
  var nextListenerId = 1;

  function dispatch(name, payload) {
    var handlers = listeners.get(name);
    if (!handlers) return;
    Array.from(handlers).forEach(function (entry) {
      try {
        entry[1]({ event: name, id: entry[0], payload: payload });
      } catch (error) {
        setTimeout(function () { throw error; });
      }
    });
  }

  function unlisten(name, id) {
    var handlers = listeners.get(name);
    if (!handlers || !handlers.delete(id)) return Promise.resolve();
    if (handlers.size === 0) listeners.delete(name);
    return invoke("plugin:event|unlisten", { event: name, eventId: id });
  }

  function listen(name, handler) {
    if (typeof handler !== "function") return Promise.reject("the handler must be a function");
    var id = nextListenerId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return invoke("plugin:event|listen", { event: name, handler: id }).then(
      function () {
        return function () { return unlisten(name, id); };
      },
      function (error) {
        var handlers = listeners.get(name);
        if (handlers) handlers.delete(id);
        throw error;
      }
    );
  }

  function once(name, handler) {
    var stop = null;
    var fired = false;
    return listen(name, function (event) {
      if (fired) return;
      fired = true;
      if (stop) stop();
      handler(event);
    }).then(function (unlistenOnce) {
      stop = unlistenOnce;
      if (fired) stop();
      return unlistenOnce;
    });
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
    return Object.freeze(section);
  }

  var api = {
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen, once: once, unlisten: unlisten, emit: emit, emitTo: emitTo }),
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

  Object.defineProperty(window, "__CASEMENT__", { value: Object.freeze(api), enumerable: false });
  Object.defineProperty(window, "__CASEMENT_INTERNALS__", {
    value: Object.freeze({ invoke: invoke, dispatch: dispatch }),
    enumerable: false,
  });
})();
