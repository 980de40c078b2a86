// The converter's own thread: the page posts the images and its choices,
// this runs the program's core on them and posts back what it made, so the
// page answers while a long group converts.
//
// Served, this file loads the core beside it.  In tonebin.html the core's
// code comes first in the same source, and where a browser cannot start a
// worker the page runs this source itself with its own `self`.
/* global createTonebin, importScripts */
if (typeof createTonebin === 'undefined') importScripts('tonebin.js');

const started = createTonebin().then(
  (core) => {
    self.postMessage({ type: 'ready', schemes: core.schemes() });
    return core;
  },
  (e) => {
    self.postMessage({ type: 'failed', message: String(e?.message ?? e) });
    return null;
  });

// Choices that come while a conversion runs wait behind it; only the last
// of them is worth converting.
let latest = null;
let scheduled = false;

self.onmessage = (event) => {
  latest = event.data;
  if (scheduled) return;
  scheduled = true;
  setTimeout(convertLatest, 0);
};

async function convertLatest() {
  const core = await started;
  scheduled = false;
  const request = latest;
  latest = null;
  if (!core || !request) return;
  const { id, images, choices } = request;
  const progress = (done, total) => self.postMessage({ type: 'progress', id, done, total });
  const start = performance.now();
  let result;
  try {
    result = core.convert(images, choices, progress);
  } catch (e) {
    result = { error: `ERROR: the conversion failed: ${e?.message ?? e}\n` };
  }
  const ms = performance.now() - start;
  if (result.file) result.pieces = pieceBlobs(core, result);
  self.postMessage({ type: 'result', id, result, ms });
}

// Each load as a blob that slices the file's, so the browser holds the
// samples once.
function pieceBlobs(core, r) {
  return piecesOf(core, r).map(({ header, from, to, ...piece }) => ({
    ...piece,
    blob: new Blob([header, r.file.slice(from, to)], { type: 'audio/wav' }),
  }));
}

// Each load as a WAV file of its own, cut from the file's frames: the first
// from the start, each later one from its lead-in tone, each up to where the
// next begins.  A piece is a header and the byte range of the file it takes.
function piecesOf(core, r) {
  const frameBytes = (r.channels * r.bitsPerSample) / 8;
  const headerBytes = r.file.size - r.totalFrames * frameBytes;
  return r.loads.map((load, i) => {
    const first = i === 0 ? 0 : load.startFrame;
    const end = i + 1 < r.loads.length ? r.loads[i + 1].startFrame : r.totalFrames;
    const bytes = (end - first) * frameBytes;
    return {
      firstFrame: first,
      endFrame: end,
      header: core.wavHeader(r.sampleRate, r.channels, r.bitsPerSample, bytes),
      from: headerBytes + first * frameBytes,
      to: headerBytes + end * frameBytes,
    };
  });
}
