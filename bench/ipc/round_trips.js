// Sequential round trips from the page: the page API's invoke against bare
// fetches that take the page API's own steps to a scheme with nothing behind
// it. Rounds of the two alternate, and which goes first alternates too: the
// second of two back-to-back rounds runs a few per cent slower, whichever it is.
window.benchRoundTrips = (() => {
  "use strict";
  const invoke = window.__CASEMENT__.core.invoke;

  function bareCall(address, contentType, args) {
    const headers = { "Content-Type": contentType };
    return fetch(address, { method: "POST", body: JSON.stringify(args), headers }).then((response) =>
      response.text().then((text) => {
        const value = text === "" ? null : JSON.parse(text);
        if (!response.ok) throw String(value);
        return value;
      })
    );
  }

  async function timeCalls(count, call) {
    const start = performance.now();
    for (let i = 0; i < count; ++i) await call();
    return performance.now() - start;
  }

  // Answers the milliseconds of each round of `calls` calls, per side.
  async function run({ command, bareAddress, bareContentType, calls, rounds, warmUpCalls }) {
    const viaInvoke = () => invoke(command, {});
    const viaBare = () => bareCall(bareAddress, bareContentType, {});
    if ((await viaInvoke()) !== null || (await viaBare()) !== null) throw "a call did not answer null";
    await timeCalls(warmUpCalls, viaInvoke);
    await timeCalls(warmUpCalls, viaBare);
    const invokeMs = [];
    const bareMs = [];
    for (let round = 0; round < rounds; ++round) {
      if (round % 2 === 0) {
        invokeMs.push(await timeCalls(calls, viaInvoke));
        bareMs.push(await timeCalls(calls, viaBare));
      } else {
        bareMs.push(await timeCalls(calls, viaBare));
        invokeMs.push(await timeCalls(calls, viaInvoke));
      }
    }
    return { invokeMs, bareMs };
  }

  return { run };
})();
