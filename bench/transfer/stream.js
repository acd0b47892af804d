// A download streamed from the page: kivor_solvak_begin, then the file in
// base64 chunks through kivor_solvak_chunk, against the bodies that the page
// API sends for them (JSON text for the begin, the chunk text itself for a
// chunk) posted to a scheme that only drops them. The chunk text is encoded before any timing, so the
// page's own encoding is not measured. Rounds alternate, and which side goes
// first alternates too.
window.benchStream = (() => {
  "use strict";
  const invoke = window.__CASEMENT__.core.invoke;

  // Bytes that do not compress, the same on every run.
  function base64Chunk(size) {
    const bytes = new Uint8Array(size);
    let state = 0x9e3779b9;
    for (let at = 0; at < size; ++at) {
      state ^= state << 13;
      state ^= state >>> 17;
      state ^= state << 5;
      bytes[at] = state & 0xff;
    }
    let binary = "";
    for (let at = 0; at < size; at += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    return btoa(binary);
  }

  // The request the page API makes for a call.
  function postBare(address, accept, body) {
    return new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open("POST", address);
      request.setRequestHeader("Accept", accept);
      request.onloadend = () => {
        if (request.status === 200) resolve(request.responseText);
        else reject("the bare scheme answered " + request.status);
      };
      request.send(body);
    });
  }

  async function timed(work) {
    const start = performance.now();
    await work();
    return performance.now() - start;
  }

  // Answers the milliseconds of each round per side.
  async function run({ filename, chunkBytes, chunks, rounds, bareBeginAddress, bareChunkAddress, bareAccept }) {
    const total = chunkBytes * chunks;
    const data = base64Chunk(chunkBytes);
    const beginArgs = { filename, total };
    const beginBody = JSON.stringify(beginArgs);
    const chunkBody = data;

    const viaShell = async () => {
      await invoke("kivor_solvak_begin", beginArgs);
      let received = 0;
      for (let i = 0; i < chunks; ++i) received = await invoke("kivor_solvak_chunk", { data });
      if (received !== total) throw "the shell received " + received + " of " + total + " bytes";
    };
    const viaBare = async () => {
      await postBare(bareBeginAddress, bareAccept, beginBody);
      for (let i = 0; i < chunks; ++i) await postBare(bareChunkAddress, bareAccept, chunkBody);
    };
    const shellRound = async () => {
      const milliseconds = await timed(viaShell);
      await invoke("kivor_solvak_cancel", {});
      return milliseconds;
    };

    await shellRound();
    await timed(viaBare);
    const shellMs = [];
    const bareMs = [];
    for (let round = 0; round < rounds; ++round) {
      if (round % 2 === 0) {
        shellMs.push(await shellRound());
        bareMs.push(await timed(viaBare));
      } else {
        bareMs.push(await timed(viaBare));
        shellMs.push(await shellRound());
      }
    }
    return { shellMs, bareMs };
  }

  return { run };
})();
