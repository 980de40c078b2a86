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
    self.postMessage({
      type: 'ready',
      offers: { settings: core.settings(), imageSizes: core.imageSizes() },
    });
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
  if (result.file) result.pieces = pieceBlobs(result);
  self.postMessage({ type: 'result', id, result, ms });
}

// Each load as a WAV file of its own, as the core lays it out: its header
// and a slice of the file's samples, so the browser holds the samples once.
function pieceBlobs(r) {
  return r.parts.map(({ header, from, to, ...piece }) => ({
    ...piece,
    blob: new Blob([header, r.file.slice(from, to)], { type: 'audio/wav' }),
  }));
}
