// The page-side half of the shell. It runs at the start of every document in
// the top frame of every shell window, after the page API and after the lines
// that set window.__KV_PANEL_URL. Three independent parts follow, each in a
// scope of its own: the speech bridge, the scope guard and the catalogue
// install bridge. They share nothing but page globals.
//
// The outer function keeps the one shared constant out of the page's global
// scope: a top-level `const` here would clash with a page script that
// declares the same name.
(function () {
  "use strict";

  // The platform's registered web domain, the build's setting (filled in when
  // the shell is built, like the permission table's patterns).
  const PLATFORM_DOMAIN = "@KIVOR_PLATFORM_DOMAIN@";

  // ---- speech bridge --------------------------------------------------------
  // Panel pages post speech messages to their parent window, which in a shell
  // window's top frame is the window itself; they are spoken by the desktop.
  (function speechBridge() {
    if (window.__KIVOR_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__KIVOR_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__KIVOR_DESKTOP__ = true;

    const MAX_TEXT = 400;
    const DEFAULT_LANG = "fa-IR";
    const DEFAULT_RATE = 1.0;

    function isTrustedOrigin(origin) {
      if (origin === window.location.origin) return true;
      let host;
      try {
        host = new URL(origin).hostname;
      } catch (error) {
        return false; // "null" and other texts that are no address
      }
      return (
        host === PLATFORM_DOMAIN ||
        host.endsWith("." + PLATFORM_DOMAIN) ||
        host === "localhost" ||
        host === "127.0.0.1"
      );
    }

    // The page API's invoke, or null when the page has none.
    function pageInvoke() {
      const api = window.__CASEMENT__;
      return api && api.core && typeof api.core.invoke === "function" ? api.core.invoke : null;
    }

    // Answers and failures of speak and stop are of no interest to the page.
    function callQuietly(command, args) {
      try {
        const invoke = pageInvoke();
        const pending = invoke && invoke(command, args);
        if (pending && typeof pending.catch === "function") pending.catch(function () {});
      } catch (error) {
        // the page keeps going without speech
      }
    }

    // Asked once per document; until the first answer arrives, speech counts
    // as unavailable, so panel code falls back to its own speech at once.
    let probeStarted = false;
    let available = false;

    function probeNativeTts() {
      if (probeStarted) return Promise.resolve(available);
      probeStarted = true;
      let pending;
      try {
        const invoke = pageInvoke();
        pending = invoke && invoke("tts_available", {});
      } catch (error) {
        pending = null;
      }
      if (!pending || typeof pending.then !== "function") return Promise.resolve(false);
      return pending.then(
        function (answer) {
          available = Boolean(answer);
          return available;
        },
        function () {
          return false;
        }
      );
    }

    // The first MAX_TEXT code units, trimmed. A cut through a surrogate pair
    // would leave half a character, which the shell cannot read as JSON text,
    // so that half is dropped too.
    function speakableText(text) {
      let cut = text.slice(0, MAX_TEXT);
      const last = cut.charCodeAt(cut.length - 1);
      if (cut.length === MAX_TEXT && last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
      return cut.trim();
    }

    function speak(data) {
      if (typeof data.text !== "string") return;
      const text = speakableText(data.text);
      if (text === "") return;
      const lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
      const rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : DEFAULT_RATE;
      probeNativeTts().then(function (yes) {
        if (yes) callQuietly("tts_speak", { text: text, lang: lang, rate: rate });
      });
    }

    function stop() {
      // Never starts a probe: stopping what was never spoken needs no shell.
      if (available) callQuietly("tts_stop", {});
    }

    function answerPing(event) {
      probeNativeTts().then(function (yes) {
        if (!yes) return;
        try {
          const target = event.source || window;
          target.postMessage({ type: "kivor.tts.pong" }, event.origin === "null" ? "*" : event.origin);
        } catch (error) {
          // the asking window is gone
        }
      });
    }

    window.addEventListener("message", function (event) {
      const data = event.data;
      if (!data || typeof data.type !== "string" || !data.type.startsWith("kivor.tts.")) return;
      if (!isTrustedOrigin(event.origin)) return;
      if (data.type === "kivor.tts.speak") speak(data);
      else if (data.type === "kivor.tts.stop") stop();
      else if (data.type === "kivor.tts.ping") answerPing(event);
    });
  })();

  // ---- scope guard ----------------------------------------------------------
  // Keeps a shell window on its own panel: when the top frame lands on the
  // platform's launcher entry page of the start origin (or on a page reached
  // from there), it is sent back to the window's start address.
  (function scopeGuard() {
    if (window.__KV_SCOPE_GUARD__) return;
    window.__KV_SCOPE_GUARD__ = true;

    // Sign-in and hand-off addresses carry these; such pages are never touched.
    const KEEP_PARAMS = ["auth", "next", "redirect", "share", "kivor_sso", "signin", "login", "ticket"];
    const LAUNCHER_ENTRY_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
    const UNGUARDED_PANEL = "/app/browser";
    const BOUNCE_KEY = "kivor.scope.bounce";
    const BOUNCE_WINDOW_MS = 15000;
    const MAX_STORED_BOUNCES = 3;
    const ADDRESS_COUNTER_KEY = "kvb";
    const MAX_ADDRESS_BOUNCES = 2;

    function isLauncherEntry(path) {
      return LAUNCHER_ENTRY_PATHS.includes(path);
    }

    function parseUrl(text) {
      try {
        return new URL(text);
      } catch (error) {
        return null;
      }
    }

    // Opaque origins ("null") are never the same as any other.
    function sameOrigin(a, b) {
      return a.origin !== "null" && a.origin === b.origin;
    }

    // "/app/<first segment>" of the start address, or "" when it has none.
    function ownPanelPath(startPath) {
      const match = /^\/app\/([^/]+)/.exec(startPath);
      return match ? "/app/" + match[1] : "";
    }

    // Where the guard would send a window at `here`; "" means leave it alone.
    function scopeTarget(start, here, referrer) {
      const startUrl = parseUrl(start);
      const hereUrl = parseUrl(here);
      if (!startUrl || !hereUrl) return "";
      if (!sameOrigin(hereUrl, startUrl)) return "";
      const panel = ownPanelPath(startUrl.pathname);
      if (panel === "" || panel === UNGUARDED_PANEL) return "";
      if (hereUrl.pathname === panel || hereUrl.pathname.startsWith(panel + "/")) return "";
      if (KEEP_PARAMS.some(function (key) { return hereUrl.searchParams.has(key); })) return "";
      if (isLauncherEntry(hereUrl.pathname)) return startUrl.href;
      const from = referrer ? parseUrl(referrer) : null;
      if (from && sameOrigin(from, startUrl) && isLauncherEntry(from.pathname)) return startUrl.href;
      return "";
    }

    window.__kvScopeTarget = scopeTarget;

    // Counts this bounce in sessionStorage; false when the window has bounced
    // too often already. Throws when sessionStorage cannot be used.
    function countStoredBounce() {
      const now = Date.now();
      let n = 0;
      const stored = window.sessionStorage.getItem(BOUNCE_KEY);
      if (typeof stored === "string" && stored !== "") {
        const last = JSON.parse(stored);
        if (
          last && typeof last === "object" &&
          typeof last.t === "number" && now - last.t < BOUNCE_WINDOW_MS &&
          typeof last.n === "number"
        ) {
          n = last.n | 0;
        }
      }
      if (n >= MAX_STORED_BOUNCES) return false;
      window.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
      return true;
    }

    // Without sessionStorage the count travels in the address itself.
    function bounceCountedInAddress(here, target) {
      const match = /[?&]kvb=(\d+)/.exec(here);
      const seen = match ? Number(match[1]) | 0 : 0;
      if (seen >= MAX_ADDRESS_BOUNCES) return;
      try {
        const next = new URL(target);
        next.searchParams.set(ADDRESS_COUNTER_KEY, String(seen + 1));
        window.location.replace(next.href);
      } catch (error) {
        // stay where we are
      }
    }

    try {
      if (window.top !== window) return;
      const start = window.__KV_PANEL_URL;
      if (typeof start !== "string" || start === "") return;
      const here = String(window.location.href);
      let referrer = "";
      try {
        referrer = String(document.referrer || "");
      } catch (error) {
        referrer = "";
      }
      const target = scopeTarget(start, here, referrer);
      if (target === "") return;
      let bounce;
      try {
        bounce = countStoredBounce();
      } catch (error) {
        bounceCountedInAddress(here, target);
        return;
      }
      // No history entry, so that Back does not land on the launcher again.
      if (bounce) window.location.replace(target);
    } catch (error) {
      // the guard never disturbs the page
    }
  })();

  // ---- catalogue install bridge ---------------------------------------------
  // The catalogue's desktop page posts install requests to its own window. The
  // file is fetched here, with the page's own credentials, streamed into the
  // shell in base64 chunks and then installed by the shell.
  (function installBridge() {
    if (!/^\/app\/solvak-desktop(\/|$)/.test(window.location.pathname)) return;
    if (!window.__CASEMENT__ && !window.__CASEMENT_INTERNALS__) return;

    const escapedDomain = PLATFORM_DOMAIN.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const ACCEPTED_ADDRESS = new RegExp("^https://([a-z0-9-]+\\.)*" + escapedDomain + "/", "i");
    const FLUSH_BYTES = 2 << 20;
    const BASE64_PIECE = 0x8000;
    const PROGRESS_EVERY_MS = 500;
    const SIZE_TOLERANCE = 4096;

    const pageOrigin = window.location.origin;
    const jobs = new Map();

    async function inv(command, args) {
      const api = window.__CASEMENT__;
      const internals = window.__CASEMENT_INTERNALS__;
      const payload = args || {};
      if (api && api.core && typeof api.core.invoke === "function") return api.core.invoke(command, payload);
      if (internals && typeof internals.invoke === "function") return internals.invoke(command, payload);
      throw new Error("no shell");
    }

    function reply(message) {
      window.postMessage(Object.assign({ kivorSolvakReply: 1 }, message), pageOrigin);
    }

    // The shell rejects with plain texts; the page's own failures are errors.
    function errorText(failure) {
      return failure != null && typeof failure.message === "string" ? failure.message : String(failure);
    }

    function b64(bytes) {
      const pieces = [];
      for (let at = 0; at < bytes.length; at += BASE64_PIECE) {
        pieces.push(String.fromCharCode.apply(null, bytes.subarray(at, at + BASE64_PIECE)));
      }
      return btoa(pieces.join(""));
    }

    // Only a missing or empty value reads as none: 0 and false are values.
    function isMissingOrEmpty(value) {
      return value === undefined || value === null || value === "";
    }

    function joinBytes(pieces, size) {
      const all = new Uint8Array(size);
      let at = 0;
      for (const piece of pieces) {
        all.set(piece, at);
        at += piece.length;
      }
      return all;
    }

    // The last path segment, percent-decoded; key + ".exe" when it is empty.
    // Neither the query nor a fragment belongs to the file's name.
    function fileNameOf(address, key) {
      const path = address.split(/[?#]/)[0];
      const segment = path.slice(path.lastIndexOf("/") + 1);
      return decodeURIComponent(segment === "" ? key + ".exe" : segment);
    }

    // The shell holds one catalogue download at a time, so jobs take turns
    // from their begin until the shell's install (or discard) has answered.
    // Another window's page has a queue of its own; the shell refuses its
    // begin while this page's download runs, and the job there fails.
    let slotQueue = Promise.resolve();

    function waitForSlot() {
      let release;
      const held = new Promise(function (resolve) {
        release = resolve;
      });
      const turn = slotQueue.then(function () {
        return release;
      });
      slotQueue = slotQueue.then(function () {
        return held;
      });
      return turn;
    }

    // A job replaced by a newer one under the same key stays out of its way.
    function forget(key, job) {
      if (jobs.get(key) === job) jobs.delete(key);
    }

    function failJob(key, job, failure, holdsSlot) {
      const cancelled = job.cancelled;
      forget(key, job);
      const discarded = holdsSlot ? inv("kivor_solvak_cancel", {}).catch(function () {}) : Promise.resolve();
      reply({ op: "state", key: key, state: cancelled ? "cancelled" : "failed", reason: errorText(failure) });
      return discarded;
    }

    async function download(request, key, job, fileName) {
      const response = await fetch(request.url, {
        credentials: "include",
        signal: job.ac ? job.ac.signal : undefined,
      });
      if (!response.ok || !response.body) throw new Error("download " + response.status);
      const catalogueSize = Number(request.size) || 0;
      const total = Number(response.headers.get("Content-Length")) || catalogueSize;

      let received = 0;
      let pieces = [];
      let buffered = 0;
      let lastReportAt = Date.now();
      let receivedAtLastReport = 0;

      // Hands the shell whole chunks of FLUSH_BYTES while that much is buffered,
      // and at the end whatever is left. One read can bring many megabytes at
      // once; the shell still gets them a chunk at a time.
      async function flush(atEnd) {
        while (buffered >= FLUSH_BYTES || (atEnd && buffered > 0)) {
          const bytes = pieces.length === 1 ? pieces[0] : joinBytes(pieces, buffered);
          const size = Math.min(buffered, FLUSH_BYTES);
          const rest = bytes.subarray(size);
          pieces = rest.length > 0 ? [rest] : [];
          buffered = rest.length;
          await inv("kivor_solvak_chunk", { data: b64(bytes.subarray(0, size)) });
        }
      }

      await inv("kivor_solvak_begin", { filename: fileName, total: total || null });
      const reader = response.body.getReader();
      try {
        for (;;) {
          const piece = await reader.read();
          if (job.cancelled) throw new Error("cancelled");
          if (piece.done) {
            await flush(true);
            break;
          }
          pieces.push(piece.value);
          buffered += piece.value.length;
          received += piece.value.length;
          const now = Date.now();
          if (now - lastReportAt >= PROGRESS_EVERY_MS) {
            const rate = ((received - receivedAtLastReport) * 1000) / (now - lastReportAt);
            lastReportAt = now;
            receivedAtLastReport = received;
            reply({ op: "progress", key: key, received: received, total: total, rate: rate });
          }
          // One chunk at a time: the next read waits until the shell has them.
          await flush(false);
        }
      } catch (failure) {
        // Stop the transfer too, not only our reading of it.
        reader.cancel().catch(function () {});
        throw failure;
      }

      reply({ op: "progress", key: key, received: received, total: total || received, rate: 0 });
      reply({ op: "state", key: key, state: "verifying" });
      if (catalogueSize && Math.abs(received - catalogueSize) > SIZE_TOLERANCE) {
        throw new Error("size differs from the catalogue");
      }
      reply({ op: "state", key: key, state: "installing" });
      return inv("kivor_solvak_install", { kind: isMissingOrEmpty(request.kind) ? null : request.kind });
    }

    function finishJob(key, job, outcome) {
      forget(key, job);
      if (outcome && outcome.exit === 0) {
        reply({ op: "state", key: key, state: "installed", path: outcome.path || "" });
      } else {
        reply({ op: "state", key: key, state: "failed", reason: "installer exit " + (outcome ? outcome.exit : "?") });
      }
    }

    async function install(request) {
      const key = request.key;
      try {
        request.url = new URL(isMissingOrEmpty(request.url) ? "" : String(request.url), window.location.href).href;
      } catch (error) {
        // kept as given; the address test below refuses it
      }
      const address = isMissingOrEmpty(request.url) ? "" : String(request.url);
      if (!ACCEPTED_ADDRESS.test(address)) {
        reply({ op: "state", key: key, state: "failed", reason: "not a Kivor address" });
        return;
      }
      let fileName;
      try {
        fileName = fileNameOf(address, key);
      } catch (error) {
        reply({ op: "state", key: key, state: "failed", reason: "bad file name" });
        return;
      }
      const job = { cancelled: false, ac: typeof AbortController === "function" ? new AbortController() : null };
      jobs.set(key, job);
      reply({ op: "state", key: key, state: "downloading" });

      const turn = waitForSlot();
      const release = await Promise.race([turn, whenCancelled(job)]);
      if (!release) {
        // Cancelled while waiting for its turn: it never touched the shell's slot.
        turn.then(function (handOn) {
          handOn();
        });
        failJob(key, job, new Error("cancelled"), false);
        return;
      }
      try {
        const outcome = await download(request, key, job, fileName);
        finishJob(key, job, outcome);
      } catch (failure) {
        await failJob(key, job, failure, true);
      } finally {
        release();
      }
    }

    // Resolves with null when the page cancels the job.
    function whenCancelled(job) {
      return new Promise(function (resolve) {
        job.wake = function () {
          resolve(null);
        };
      });
    }

    function cancel(key) {
      const job = jobs.get(key);
      if (!job) return;
      job.cancelled = true;
      if (job.wake) job.wake();
      if (job.ac) {
        try {
          job.ac.abort();
        } catch (error) {
          // the download ends as cancelled all the same
        }
      }
    }

    function listInstalled(id) {
      inv("kivor_solvak_installed", {}).then(
        function (apps) {
          reply({ op: "installed", id: id, apps: apps || [] });
        },
        function () {
          reply({ op: "installed", id: id, apps: [] });
        }
      );
    }

    function launch(id, path) {
      inv("kivor_solvak_launch", { path: isMissingOrEmpty(path) ? "" : String(path) }).then(
        function () {
          reply({ op: "launched", id: id });
        },
        function (failure) {
          reply({ op: "launched", id: id, error: errorText(failure) });
        }
      );
    }

    window.addEventListener("message", function (event) {
      const data = event.data;
      // Only the page itself drives the bridge; our own replies carry another marker.
      if (event.source !== window || !data || data.kivorSolvak !== 1) return;
      switch (data.op) {
        case "hello":
          reply({ op: "hello", ok: true });
          break;
        case "installed":
          listInstalled(data.id);
          break;
        case "launch":
          launch(data.id, data.path);
          break;
        case "cancel":
          cancel(data.key);
          break;
        case "install":
          install(data);
          break;
      }
    });

    reply({ op: "hello", ok: true });
  })();
})();
