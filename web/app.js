// The page: images and choices in, the converter's WAV out, played with
// WebAudio.  The conversion itself is the program's core in tonebin.wasm.
import createTonebin from './tonebin.js';

const $ = (id) => document.getElementById(id);

function showError(text) {
  $('error').textContent = text;
  $('error').hidden = !text;
}

let core;
try {
  core = await createTonebin();
} catch (e) {
  showError(`The converter could not start in this browser: ${e.message ?? e}\n`);
  throw e;
}

const images = [];   // {name, bytes: Uint8Array}, in load order
let result = null;   // what the core made of them
let downloadUrl = null;
let conversions = 0;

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
  changed();
}

$('files').addEventListener('change', async (event) => {
  const chosen = [...event.target.files];
  for (const file of chosen)
    images.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
  event.target.value = '';  // the same file may be chosen again
  changed();
});

$('demo').addEventListener('click', async () => {
  try {
    const response = await fetch('colorbars.bin');
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    images.push({ name: 'colorbars.bin', bytes: new Uint8Array(await response.arrayBuffer()) });
    changed();
  } catch (e) {
    showError(`The demo image could not be loaded: ${e.message}\n`);
  }
});

$('clear').addEventListener('click', () => { images.length = 0; changed(); });

// --- Choices ----------------------------------------------------------------

for (const scheme of core.schemes()) {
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
  };
}

$('choices').addEventListener('change', () => {
  // Left only is always 16-bit stereo.
  const left = $('channels').value === 'left';
  $('format').disabled = left;
  $('format-reason').textContent = left
    ? 'Left only is always 16-bit stereo, 44100 Hz.'
    : '44100 Hz mono plays everywhere; 22050 Hz makes a smaller file; stereo for players that want it.';
  changed();
});

// --- Conversion -------------------------------------------------------------

function changed() {
  showImages();
  stop();
  convert();
}

function convert() {
  result = null;
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = null;
  if (images.length > 0) {
    const start = performance.now();
    let made;
    try {
      made = core.convert(images, choices());
    } catch (e) {
      made = { error: `ERROR: the conversion failed: ${e.message ?? e}\n` };
    }
    const ms = performance.now() - start;
    result = made;
    window.tonebinLastConvertMs = ms;
    $('timing').textContent = `Converted in ${ms.toFixed(1)} ms.`;
  }
  showResult();
  document.body.dataset.conversions = String(++conversions);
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

function showResult() {
  const r = result;
  showError(r ? r.error : '');
  $('warnings').textContent = r?.warnings ?? '';
  $('warnings').hidden = !r?.warnings;
  $('loads').replaceChildren(...(r?.loads ?? []).map(loadTable));
  $('report').textContent = r?.report ?? '';
  $('report-box').hidden = !r?.report;
  const ok = r && !r.error;
  if (!r) $('status').textContent = 'Choose an image to begin.';
  else if (!ok) $('status').textContent = 'No load audio was made.';
  else
    $('status').textContent = `${r.outputName}: ${time(r.totalSeconds)} ` +
      `(${r.totalSeconds.toFixed(2)} s), ${r.bitsPerSample}-bit ` +
      `${r.channels === 2 ? 'stereo' : 'mono'} at ${r.sampleRate} Hz.`;
  $('status').hidden = false;

  $('download').hidden = !ok;
  if (ok) {
    downloadUrl = URL.createObjectURL(new Blob([r.wav], { type: 'audio/wav' }));
    $('download').href = downloadUrl;
    $('download').download = r.outputName;
    $('download').textContent = `Download ${r.outputName}`;
  }
  $('play').disabled = !ok;
  showMarks();
  showPosition();
}

// --- Playing ----------------------------------------------------------------

let context = null;
let buffer = null;    // the result's samples, made on the first Play
let bufferOf = null;  // the result the buffer holds
let source = null;
let startedAt = 0;    // context time at which offset 0 would have played
let offset = 0;       // seconds played before the last pause
let frame = 0;
let wakeLock = null;

// The WAV's data as an AudioBuffer at the file's own rate.
function audioBufferOf(r) {
  const data = r.wav.subarray(44);
  const frames = data.length / (r.channels * r.bitsPerSample / 8);
  const b = context.createBuffer(r.channels, frames, r.sampleRate);
  if (r.bitsPerSample === 8) {
    const out = b.getChannelData(0);
    for (let i = 0; i < frames; ++i) out[i] = (data[i] - 128) / 128;
  } else {
    const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
    const left = b.getChannelData(0);
    const right = b.getChannelData(1);
    for (let i = 0; i < frames; ++i) {
      left[i] = view.getInt16(4 * i, true) / 32768;
      right[i] = view.getInt16(4 * i + 2, true) / 32768;
    }
  }
  return b;
}

function ensureContext(rate) {
  if (context && context.sampleRate === rate) return;
  if (context) context.close();
  // At the file's rate the periods reach the output as they were made;
  // where that rate is refused, the browser resamples.
  try {
    context = new AudioContext({ sampleRate: rate });
  } catch {
    context = new AudioContext();
  }
}

function playing() { return source !== null; }

function position() {
  if (!result || result.error) return 0;
  return playing() ? context.currentTime - startedAt : offset;
}

async function play() {
  if (!result || result.error || playing()) return;
  ensureContext(result.sampleRate);
  if (bufferOf !== result) {
    buffer = audioBufferOf(result);
    bufferOf = result;
  }
  await context.resume();
  source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(context.destination);
  const mine = source;
  source.onended = () => {
    if (source !== mine) return;
    source = null;
    offset = 0;
    controls();
    showPosition();
    releaseWakeLock();
  };
  startedAt = context.currentTime - offset;
  source.start(0, offset);
  controls();
  tick();
  try { wakeLock = await navigator.wakeLock?.request('screen'); } catch { wakeLock = null; }
}

function halt() {
  if (!source) return;
  const s = source;
  source = null;
  s.onended = null;
  s.stop();
  releaseWakeLock();
}

function pause() {
  if (!playing()) return;
  offset = position();
  halt();
  controls();
  showPosition();
}

function stop() {
  halt();
  offset = 0;
  controls();
  showPosition();
}

function releaseWakeLock() {
  wakeLock?.release().catch(() => {});
  wakeLock = null;
}

function controls() {
  const ok = result && !result.error;
  $('play').disabled = !ok || playing();
  $('play').textContent = offset > 0 && !playing() ? 'Resume' : 'Play';
  $('pause').disabled = !playing();
  $('stop').disabled = !playing() && offset === 0;
}

function showMarks() {
  const bar = $('bar');
  bar.querySelectorAll('.mark').forEach((m) => m.remove());
  if (!result || result.error) return;
  result.loads.forEach((load, i) => {
    const mark = document.createElement('div');
    mark.className = 'mark';
    mark.style.left = `${(100 * load.startSeconds) / result.totalSeconds}%`;
    mark.title = `Load ${i + 1} starts at ${load.startSeconds.toFixed(2)} s`;
    const label = document.createElement('span');
    label.textContent = String(i + 1);
    mark.append(label);
    bar.append(mark);
  });
}

function showPosition() {
  const total = result && !result.error ? result.totalSeconds : 0;
  const at = Math.min(position(), total);
  const percent = total > 0 ? (100 * at) / total : 0;
  $('fill').style.width = `${percent}%`;
  $('bar').setAttribute('aria-valuenow', percent.toFixed(1));
  let text = `${time(at)} / ${time(total)}`;
  if (total > 0) text += `, ${time(total - at)} left`;
  if (result && !result.error && result.loads.length > 1) {
    const current = result.loads.filter((l) => l.startSeconds <= at).length;
    text += ` (load ${Math.max(1, current)} of ${result.loads.length})`;
  }
  $('position').textContent = text;
  window.tonebinPosition = at;
}

function tick() {
  cancelAnimationFrame(frame);
  showPosition();
  if (playing()) frame = requestAnimationFrame(tick);
}

$('play').addEventListener('click', play);
$('pause').addEventListener('click', pause);
$('stop').addEventListener('click', stop);

controls();
document.body.dataset.ready = 'true';
