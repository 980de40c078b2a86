// The page: images and choices in, the converter's WAV out, played through
// an <audio> element one load at a time.  The conversion itself is the
// program's core, run in a worker (worker.js) so the page stays responsive.
//
// Served, the worker and the demo image are files beside the page; in
// tonebin.html they come inline (globalThis.tonebinInline), since a page
// opened from a disk may load no other file.

const $ = (id) => document.getElementById(id);
const inline = globalThis.tonebinInline;

// The largest file the page makes: the file, the download and the loads
// cut from it are held in the browser's memory at once.
const maxBytes = 512 * 1024 * 1024;

function showError(text) {
  $('error').textContent = text;
  $('error').hidden = !text;
}

// --- The worker -------------------------------------------------------------

let worker = null;
let onReady = null;   // called once with what the core offers: schemes, volumes, image sizes
const handlers = { ready: [], result: [], progress: [] };

function startWorker() {
  return new Promise((resolve, reject) => {
    onReady = resolve;
    worker = inline ? inlineWorker(reject) : new Worker('worker.js');
    document.body.dataset.converter = worker instanceof Worker ? 'worker' : 'page';
    worker.onmessage = (event) => handleMessage(event.data, reject);
    worker.onerror = (event) => {
      event.preventDefault?.();
      if (inline && onReady) worker = pageWorker(worker, reject);
      else reject(new Error(event.message || 'the worker did not start'));
    };
  });
}

// A worker keeps the memory it grew to for a large file; a fresh one gives
// it back to the phone.
const renewAfterBytes = 64 * 1024 * 1024;

function renewWorker() {
  if (!(worker instanceof Worker)) return;
  worker.terminate();
  worker = null;  // the next conversion starts a fresh one
}

function workerNow() {
  if (!worker)
    startWorker().catch((e) => showError(`The converter could not start again: ${e.message ?? e}\n`));
  return worker;
}

function handleMessage(message, reject) {
  if (message.type === 'ready') {
    onReady?.(message.offers);
    onReady = null;
  } else if (message.type === 'failed') {
    reject(new Error(message.message));
  } else if (message.type === 'progress') {
    showProgress(message);
  } else if (message.type === 'result') {
    received(message);
  }
}

// A worker made from the inline code; where the browser refuses one to a
// page opened as a file, the same code runs on the page (pageWorker).
let inlineUrl = null;

function inlineWorker(reject) {
  try {
    inlineUrl ??= URL.createObjectURL(new Blob([inline.worker], { type: 'text/javascript' }));
    return new Worker(inlineUrl);
  } catch {
    return pageWorker(null, reject);
  }
}

function pageWorker(failed, reject) {
  failed?.terminate?.();
  document.body.dataset.converter = 'page';
  const scope = {
    onmessage: null,
    postMessage: (data) => setTimeout(() => handleMessage(data, reject), 0),
  };
  // The core's own code comes first in the source, so it needs no
  // importScripts, and without one it knows it is on a page.
  // eslint-disable-next-line no-new-func
  new Function('self', inline.worker)(scope);
  return {
    postMessage: (data) => setTimeout(() => scope.onmessage?.({ data }), 0),
    terminate: () => {},
  };
}

let offers;
try {
  offers = await startWorker();
} catch (e) {
  showError(`The converter could not start in this browser: ${e.message ?? e}\n`);
  throw e;
}

const images = [];       // {name, bytes: Uint8Array}, in load order
let demoOnly = false;    // the list is the demo alone, which a choice replaces
let result = null;       // what the core made of them
let file = null;         // {blob, url, pieces}: the WAV and its loads
let conversions = 0;
let requested = 0;       // the id of the last conversion asked for
let busyTimer = 0;

// --- Images -----------------------------------------------------------------

function showImages() {
  const list = $('images');
  list.replaceChildren();
  images.forEach((image, i) => {
    const item = document.createElement('li');
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = image.name;
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = `${image.bytes.length} bytes`;
    const what = document.createElement('span');
    what.className = 'what';
    what.append(name, size);
    item.append(what,
      smallButton('↑', `Move ${image.name} up`, i === 0, () => swap(i, i - 1)),
      smallButton('↓', `Move ${image.name} down`, i === images.length - 1, () => swap(i, i + 1)),
      smallButton('✕', `Remove ${image.name}`, false, () => { images.splice(i, 1); changed(); }));
    list.append(item);
  });
  $('clear').hidden = images.length < 2;
}

function smallButton(text, label, disabled, action) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'button';
  b.textContent = text;
  b.title = label;
  b.setAttribute('aria-label', label);
  b.disabled = disabled;
  b.addEventListener('click', action);
  return b;
}

function swap(a, b) {
  [images[a], images[b]] = [images[b], images[a]];
  demoOnly = false;
  changed();
}

$('files').addEventListener('change', async (event) => {
  const chosen = [...event.target.files];
  if (chosen.length === 0) return;
  // The demo was a try: a game of one's own starts a list of its own.
  if (demoOnly) images.length = 0;
  demoOnly = false;
  for (const f of chosen) images.push({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) });
  event.target.value = '';  // the same file may be chosen again
  changed();
});

async function demoImage() {
  if (inline) return Uint8Array.from(atob(inline.demo), (c) => c.charCodeAt(0));
  const response = await fetch('colorbars.bin');
  if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

$('demo').addEventListener('click', async () => {
  try {
    const bytes = await demoImage();
    demoOnly = images.length === 0 || demoOnly;
    images.push({ name: 'colorbars.bin', bytes });
    changed();
  } catch (e) {
    showError(`The demo image could not be loaded: ${e.message}\n`);
  }
});

$('clear').addEventListener('click', () => { images.length = 0; demoOnly = false; changed(); });

// --- Choices ----------------------------------------------------------------

for (const scheme of offers.schemes) {
  const option = document.createElement('option');
  option.value = scheme.name;
  option.textContent = `${scheme.name} (${scheme.size / 1024}K)`;
  $('scheme').append(option);
}

function choices() {
  const form = $('choices');
  return {
    target: form.elements.target.value,
    speed: Number($('speed').value),
    waveform: Number($('waveform').value),
    format: Number($('format').value),
    volume: Number($('volume').value),
    channels: $('channels').value,
    invert: $('invert').checked,
    scheme: $('scheme').value,
    maxBytes,
  };
}

const loaderName = () => ($('choices').elements.target.value === 's' ? 'the Supercharger' : 'the Cuttle Cart');

function choicesChanged() {
  // Left only is always 16-bit stereo.
  const left = $('channels').value === 'left';
  $('format').disabled = left;
  $('format-reason').textContent = left
    ? 'Left only is always 16-bit stereo, 44100 Hz.'
    : '44100 Hz mono plays everywhere; 22050 Hz makes a smaller file; stereo for players that want it.';
  changed();
}
// The loader's choice sits in its own card, outside the form's box.
$('choices').addEventListener('change', choicesChanged);
$('loader').addEventListener('change', choicesChanged);

// --- Conversion -------------------------------------------------------------

function changed() {
  showImages();
  stop();
  convert();
}

function dropFile() {
  forget();
  if (file) URL.revokeObjectURL(file.url);
  for (const piece of file?.pieces ?? []) if (piece.url) URL.revokeObjectURL(piece.url);
  file = null;
}

function convert() {
  result = null;
  dropFile();
  clearTimeout(busyTimer);
  const id = ++requested;
  if (images.length === 0) {
    showBusy(false);
    showResult();
    document.body.dataset.conversions = String(++conversions);
    return;
  }
  // Anything longer than a moment shows that it is working.
  $('progress').removeAttribute('value');
  busyTimer = setTimeout(() => showBusy(true), 250);
  window.tonebinConverting = true;
  workerNow().postMessage({ id, images, choices: choices() });
  showResult();
}

function showBusy(busy) {
  $('busy').hidden = !busy;
  $('bar').setAttribute('aria-busy', String(busy));
}

function showProgress(message) {
  if (message.id !== requested) return;
  $('progress').value = message.done / message.total;
  $('busy-text').textContent = `Converting: ${Math.floor((100 * message.done) / message.total)}%`;
}

function received(message) {
  if (message.id !== requested) return;
  clearTimeout(busyTimer);
  showBusy(false);
  $('busy-text').textContent = 'Converting';
  window.tonebinConverting = false;
  result = message.result;
  if (result.tooLarge) result.error = tooLargeText(result.tooLarge);
  if (result.file) file = fileOf(result);
  if (result.file?.size > renewAfterBytes) renewWorker();
  window.tonebinLastConvertMs = message.ms;
  $('timing').textContent = `Converted in ${message.ms.toFixed(1)} ms.`;
  showResult();
  document.body.dataset.conversions = String(++conversions);
}

function tooLargeText(bytes) {
  const mb = (n) => `${Math.round(n / (1024 * 1024))} MB`;
  return `These ${images.length} images make a file of ${mb(bytes)}, more than the ${mb(maxBytes)} ` +
    'this page can hold in a browser. Convert fewer images at once, choose 8-bit mono under ' +
    'Rate and format, or use the tonebin program, which writes any size.\n';
}

function fileOf(r) {
  return { blob: r.file, url: URL.createObjectURL(r.file), pieces: r.pieces };
}

const hex = (value, digits) => '$' + value.toString(16).padStart(digits, '0');

function time(seconds) {
  const s = Math.max(0, Math.round(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function loadTable(load, i) {
  const table = document.createElement('table');
  table.className = 'load';
  const caption = table.createCaption();
  caption.textContent = `Load ${i + 1}: ${load.name}`;
  const rows = [
    ['Bankswitch type', load.scheme],
    ['Found', load.found],
    ['File size', `${load.size} bytes`],
    ['Start address', hex(load.startAddress, 4)],
    ['Control byte', hex(load.controlByte, 2)],
    ['Multi-load byte', hex(load.multiLoadByte, 2)],
    ['Page count', hex(load.pageCount, 2)],
    ['Blank pages', hex(load.blankPages, 2)],
  ];
  if (load.startSeconds !== undefined) rows.push(['Starts at', `${load.startSeconds.toFixed(2)} s`]);
  for (const [name, value] of rows) {
    const row = table.insertRow();
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = name;
    row.append(th);
    row.insertCell().textContent = value;
  }
  return table;
}

// Each warning as the program prints it, and under it what to do about it
// on this page, where a choice here can act on it.
function showWarnings(r) {
  const box = $('warnings');
  box.replaceChildren();
  for (const warning of (r?.loads ?? []).flatMap((l) => l.warnings ?? [])) {
    const item = document.createElement('div');
    item.className = 'warning';
    const line = document.createElement('p');
    line.className = 'line';
    line.textContent = warning.text;
    const advice = document.createElement('p');
    advice.className = 'advice';
    advice.textContent = adviceFor(warning);
    item.append(line, advice);
    box.append(item);
  }
  box.hidden = box.childElementCount === 0;
}

function adviceFor(warning) {
  if (warning.kind === 'scheme' && warning.schemeTakesImage)
    return `Choose ${warning.scheme} under Bankswitch scheme.`;
  if (warning.kind === 'scheme')
    return `No choice on this page sends it as ${warning.scheme}, which takes ` +
      `${warning.schemeSize / 1024}K images only.`;
  if (warning.kind === 'controlRegister') return 'No choice on this page changes the game\'s code.';
  return 'No choice on this page changes the image\'s header.';
}

function statusText(r) {
  if (images.length === 0) return 'Choose an image to begin.';
  if (!r) return `Converting for ${loaderName()}.`;
  if (r.error) return `No load audio was made for ${loaderName()}.`;
  return `${r.outputName}: ${time(r.totalSeconds)} (${r.totalSeconds.toFixed(2)} s), ` +
    `${r.bitsPerSample}-bit ${r.channels === 2 ? 'stereo' : 'mono'} at ${r.sampleRate} Hz, ` +
    `for ${loaderName()}.`;
}

function showResult() {
  const r = result;
  showError(r ? r.error : '');
  showWarnings(r);
  $('loads').replaceChildren(...(r?.loads ?? []).map(loadTable));
  $('report').textContent = r?.report ?? '';
  $('report-box').hidden = !r?.report;
  $('status').textContent = statusText(r);
  const ok = ready();
  $('download').hidden = !ok;
  if (ok) {
    $('download').href = file.url;
    $('download').download = r.outputName;
    $('download').textContent = `Download ${r.outputName}`;
  }
  showLoadButtons();
  showMarks();
  showStop();
  controls();
  showPosition();
}

// --- Playing ----------------------------------------------------------------
//
// Each load is a WAV file of its own, played by the <audio> element: a
// phone treats it as media (it plays with the ringer off and the screen
// locked, where the browser allows), and it ends at the exact frame where
// the next load's lead-in tone begins.  There playing stops until Play,
// since the game asks for its next load when it is ready.

const audio = $('audio');
let load = 0;          // the load the player is at
let playingNow = false;
let paused = false;    // within the load, by Pause
let stoppedAfter = -1; // the load last sent whole, while resting before the next
let frame = 0;
let wakeLock = null;

const ready = () => Boolean(result && !result.error && file);
const pieces = () => (ready() ? file.pieces : []);

function pieceUrl(i) {
  const piece = pieces()[i];
  piece.url ??= URL.createObjectURL(piece.blob);
  return piece.url;
}

function position() {
  if (!ready()) return 0;
  const piece = pieces()[load];
  const into = audio.dataset.load === String(load) ? audio.currentTime : 0;
  return piece.firstFrame / result.sampleRate + into;
}

// The element holds load i's file at its start, so that Play, on the page
// or on the lock screen, sends it.
function cue(i) {
  if (audio.dataset.load === String(i)) {
    audio.currentTime = 0;
    return;
  }
  audio.src = pieceUrl(i);
  audio.dataset.load = String(i);
}

async function play() {
  if (!ready() || playingNow) return;
  if (audio.dataset.load !== String(load)) cue(load);
  playingNow = true;
  paused = false;
  stoppedAfter = -1;
  showStop();
  controls();
  showMetadata();
  try {
    await audio.play();
  } catch (e) {
    if (!playingNow) return;  // a pause or a stop came first
    playingNow = false;
    controls();
    showError(`This browser did not play the audio: ${e.message ?? e}\n`);
    return;
  }
  tick();
  holdScreen();
}

audio.addEventListener('ended', () => {
  if (!playingNow) return;
  playingNow = false;
  paused = false;
  const sent = load;
  const more = sent + 1 < pieces().length;
  load = more ? sent + 1 : 0;
  stoppedAfter = more ? sent : -1;
  cue(load);
  showMetadata();
  showStop();
  controls();
  showPosition();
  // Between loads the screen stays on for the next Play.
  if (!more) releaseWakeLock();
});

// The element lets go of a file that is about to go.
function forget() {
  audio.removeAttribute('src');
  delete audio.dataset.load;
  audio.load();
}

function pause() {
  if (!playingNow) return;
  playingNow = false;
  paused = true;
  audio.pause();
  releaseWakeLock();
  controls();
  showPosition();
}

function stop() {
  const was = playingNow || paused || load > 0 || stoppedAfter >= 0;
  playingNow = false;
  paused = false;
  load = 0;
  stoppedAfter = -1;
  if (was && ready()) {
    audio.pause();
    cue(0);
    showMetadata();  // the lock screen's Play now sends load 1
  }
  releaseWakeLock();
  showStop();
  controls();
  showPosition();
}

// Starts load i again from its beginning, for a retry.
function playLoad(i) {
  stop();
  load = i;
  play();
}

function holdScreen() {
  navigator.wakeLock?.request('screen').then((lock) => {
    if (playingNow || stoppedAfter >= 0) wakeLock = lock;
    else lock.release().catch(() => {});
  }, () => {});
}

// The lock goes when the page is hidden; it comes back with the page.
document.addEventListener('visibilitychange', () => {
  const sending = playingNow || stoppedAfter >= 0;
  if (document.visibilityState === 'visible' && sending && !wakeLock) holdScreen();
});

function releaseWakeLock() {
  wakeLock?.release().catch(() => {});
  wakeLock = null;
}

// What the lock screen's and the notification's media controls show.
function showMetadata() {
  const session = navigator.mediaSession;
  if (!session || typeof MediaMetadata === 'undefined') return;
  const count = pieces().length;
  session.metadata = new MediaMetadata({
    title: result.outputName.replace(/\.wav$/, ''),
    artist: count > 1 ? `Load ${load + 1} of ${count}` : 'Load',
    album: `Tonebin, for ${loaderName()}`,
  });
}

if (navigator.mediaSession) {
  const handle = (action, handler) => {
    try { navigator.mediaSession.setActionHandler(action, handler); } catch { /* not offered */ }
  };
  handle('play', play);
  handle('pause', pause);
  handle('stop', stop);
}

function controls() {
  const ok = ready();
  $('play').disabled = !ok || playingNow;
  $('play').textContent = paused ? 'Resume' : 'Play';
  $('pause').disabled = !playingNow;
  $('stop').disabled = !playingNow && !paused && load === 0 && stoppedAfter < 0;
  if (navigator.mediaSession) navigator.mediaSession.playbackState = playingNow ? 'playing' : 'paused';
}

function showStop() {
  const count = pieces().length;
  const resting = stoppedAfter >= 0 && count > 1;
  $('stop-message').textContent = resting
    ? `Load ${stoppedAfter + 1} of ${count} sent. Press Play when the game asks for load ${stoppedAfter + 2}.`
    : '';
  $('stop-message').hidden = !resting;
}

function showLoadButtons() {
  const box = $('load-buttons');
  box.replaceChildren();
  const count = pieces().length;
  box.hidden = count < 2;
  if (count < 2) return;
  const label = document.createElement('span');
  label.textContent = 'Start again at';
  box.append(label);
  for (let i = 0; i < count; ++i) {
    const b = smallButton(`Load ${i + 1}`, `Play load ${i + 1} from its start`, false, () => playLoad(i));
    b.classList.add('small');
    box.append(b);
  }
}

function showMarks() {
  const bar = $('bar');
  bar.querySelectorAll('.mark').forEach((m) => m.remove());
  if (!ready()) return;
  result.loads.forEach((l, i) => {
    const mark = document.createElement('div');
    mark.className = 'mark';
    mark.style.left = `${(100 * l.startSeconds) / result.totalSeconds}%`;
    mark.title = `Load ${i + 1} starts at ${l.startSeconds.toFixed(2)} s`;
    const label = document.createElement('span');
    label.textContent = String(i + 1);
    mark.append(label);
    bar.append(mark);
  });
}

function showPosition() {
  const total = ready() ? result.totalSeconds : 0;
  const at = Math.min(position(), total);
  const percent = total > 0 ? (100 * at) / total : 0;
  $('fill').style.width = `${percent}%`;
  $('bar').setAttribute('aria-valuenow', percent.toFixed(1));
  let text = `${time(at)} / ${time(total)}`;
  if (total > 0) text += `, ${time(total - at)} left`;
  if (ready() && result.loads.length > 1) text += ` (load ${load + 1} of ${result.loads.length})`;
  $('position').textContent = text;
  window.tonebinPosition = at;
}

function tick() {
  cancelAnimationFrame(frame);
  showPosition();
  if (playingNow) frame = requestAnimationFrame(tick);
}

$('play').addEventListener('click', play);
$('pause').addEventListener('click', pause);
$('stop').addEventListener('click', stop);

controls();
document.body.dataset.ready = 'true';
