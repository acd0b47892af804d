// Page calls of a command that answers at once, against fetches to a scheme with nothing
// behind it, in two modes: sequential (one call in flight) and pipelined (many launched at
// once). Two bare sides: one that takes the page API's own steps (a request with its address,
// headers and body, reading the answer as JSON), and a plain fetch that posts the arguments'
// JSON and only reads the answer. Calls without arguments and calls with a small one are measured apart,
// since the page API sends the first kind without a body. Rounds of the sides alternate, and
// which goes first rotates: the second of two back-to-back rounds runs a few per cent slower,
// whichever it is.
window.benchRoundTrips = (() => {
  "use strict";
  const invoke = window.__CASEMENT__.core.invoke;

  function bareCall(address, accept) {
    return new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open("POST", address + "?empty=1");
      request.setRequestHeader("Accept", accept);
      request.onloadend = () => {
        const text = request.responseText;
        const value = text === "" ? null : JSON.parse(text);
        if (request.status === 200) resolve(value);
        else reject(String(value));
      };
      request.send();
    });
  }

  function plainCall(address, body) {
    return fetch(address + "?length=" + body.length, { method: "POST", body }).then((response) => response.text());
  }

  async function timeSequential(count, call) {
    const start = performance.now();
    for (let i = 0; i < count; ++i) await call();
    return performance.now() - start;
  }

  async function timePipelined(count, call) {
    const start = performance.now();
    const calls = [];
    for (let i = 0; i < count; ++i) calls.push(call());
    await Promise.all(calls);
    return performance.now() - start;
  }

  // Answers the milliseconds of each round of `calls` calls, per side and mode.
  async function run({ command, argument, bareAddress, bareAccept, calls, inFlight, rounds, warmUpCalls }) {
    const argumentJson = JSON.stringify(argument);
    const sides = {
      invoke: () => invoke(command, {}),
      bare: () => bareCall(bareAddress, bareAccept),
      plain: () => plainCall(bareAddress, "{}"),
      invokeArgument: () => invoke(command, argument),
      plainArgument: () => plainCall(bareAddress, argumentJson),
    };
    for (const name of ["invoke", "bare", "invokeArgument"]) {
      if ((await sides[name]()) !== null) throw "the " + name + " side did not answer null";
    }
    const names = Object.keys(sides);
    const result = { sequential: {}, pipelined: {} };
    for (const name of names) {
      await timeSequential(warmUpCalls, sides[name]);
      result.sequential[name] = [];
      result.pipelined[name] = [];
    }
    for (let round = 0; round < rounds; ++round) {
      for (let i = 0; i < names.length; ++i) {
        const name = names[(round + i) % names.length];
        result.sequential[name].push(await timeSequential(calls, sides[name]));
      }
      for (let i = 0; i < names.length; ++i) {
        const name = names[(round + i) % names.length];
        result.pipelined[name].push(await timePipelined(inFlight, sides[name]));
      }
    }
    return result;
  }

  return { run };
})();
