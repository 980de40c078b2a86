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
let onReady = null;   // called once with what the core offers: the settings, image sizes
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

const images = [];       // {name, size, bytes?: Uint8Array}, in load order
let demoOnly = false;    // the list is the demo alone, which a choice replaces
let result = null;       // what the core made of them
let file = null;         // {blob, url, pieces}: the WAV and its loads
let conversions = 0;
let requested = 0;       // the id of the last conversion asked for
let busyTimer = 0;
let showSend = '';       // why Play comes into view when this conversion ends: 'images' or 'fix'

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
    size.textContent = `${image.size} bytes`;
    const what = document.createElement('span');
    what.className = 'what';
    what.append(name, size);
    item.append(what,
      smallButton('↑', `Move ${image.name} up`, i === 0, () => swap(i, i - 1)),
      smallButton('↓', `Move ${image.name} down`, i === images.length - 1, () => swap(i, i + 1)),
      smallButton('✕', `Remove ${image.name}`, false, () => { images.splice(i, 1); imagesChanged(); }));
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
  imagesChanged();
}

// A file is read only when its size is one an image has: any other is
// refused by the core from its size alone, however large it is.
async function readImage(f) {
  if (!offers.imageSizes.includes(f.size)) return { name: f.name, size: f.size };
  return { name: f.name, size: f.size, bytes: new Uint8Array(await f.arrayBuffer()) };
}

async function addFiles(chosen) {
  if (chosen.length === 0) return;
  const read = [];
  for (const f of chosen) {
    try {
      read.push(await readImage(f));
    } catch (e) {
      stop();
      showError(`ERROR: could not read ${f.name}: ${e?.message ?? e}\n`);
      showNotice(`Tonebin could not read ${f.name}: ${e?.message ?? e}`);
      return;
    }
  }
  // The demo was a try: a game of one's own starts a list of its own.
  if (demoOnly) images.length = 0;
  demoOnly = false;
  images.push(...read);
  imagesChanged();
}

$('choose').addEventListener('click', () => $('files').click());
$('files').addEventListener('change', async (event) => {
  const chosen = [...event.target.files];
  event.target.value = '';  // the same file may be chosen again
  await addFiles(chosen);
});

// Images dropped anywhere on the page go where chosen ones go.
document.addEventListener('dragover', (event) => {
  if (!event.dataTransfer?.types.includes('Files')) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  document.body.classList.add('dropping');
});
document.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) document.body.classList.remove('dropping');
});
document.addEventListener('drop', (event) => {
  document.body.classList.remove('dropping');
  if (!event.dataTransfer?.files.length) return;
  event.preventDefault();
  addFiles([...event.dataTransfer.files]);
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
    images.push({ name: 'colorbars.bin', size: bytes.length, bytes });
    imagesChanged();
  } catch (e) {
    showError(`The demo image could not be loaded: ${e.message}\n`);
  }
});

$('clear').addEventListener('click', () => { images.length = 0; demoOnly = false; imagesChanged(); });

// --- Choices ----------------------------------------------------------------

// The settings are the core's table, made from the command line's options
// (the program's -f, -k, --channels ...): each stands where an element
// names it, as a select, as radio buttons in a radio group or, with no
// choices, as a checkbox (a switch).  Every one belongs to the form.
const settings = offers.settings;
const setting = (name) => settings.find((s) => s.name === name);
const choiceOf = (name, value) => setting(name).choices.find((c) => c.value === value);
const isSwitch = (s) => s.choices.length === 0;

function optionOf(choice, s) {
  const option = document.createElement('option');
  option.value = choice.value;
  option.textContent = choice.label;
  option.defaultSelected = choice.value === s.default;
  return option;
}

function inputOf(s, type) {
  const input = document.createElement('input');
  input.type = type;
  input.name = s.name;
  input.setAttribute('form', 'choices');
  return input;
}

function labelled(input, text) {
  const label = document.createElement('label');
  label.className = 'choice';
  label.append(input, ` ${text}`);
  return label;
}

function settingControls(s, place) {
  if (isSwitch(s)) {
    const box = inputOf(s, 'checkbox');
    box.id = s.name;
    return [labelled(box, s.label)];
  }
  if (place.getAttribute('role') === 'radiogroup') {
    return s.choices.map((choice) => {
      const radio = inputOf(s, 'radio');
      radio.value = choice.value;
      radio.defaultChecked = choice.value === s.default;
      return labelled(radio, choice.label);
    });
  }
  const label = document.createElement('label');
  label.htmlFor = s.name;
  label.textContent = s.label;
  const select = document.createElement('select');
  select.id = s.name;
  select.name = s.name;
  select.setAttribute('form', 'choices');
  select.append(...s.choices.map((choice) => optionOf(choice, s)));
  return [label, select];
}

{
  const places = [...document.querySelectorAll('[data-setting]')];
  const placed = places.map((p) => p.dataset.setting);
  const missing = settings.map((s) => s.name).filter((name) => !placed.includes(name));
  const unknown = placed.filter((name) => !setting(name));
  if (missing.length || unknown.length)
    throw new Error(`the page and the core's settings differ: ${[...missing, ...unknown].join(', ')}`);
  for (const place of places) {
    const controls = settingControls(setting(place.dataset.setting), place);
    if (place.getAttribute('role') === 'radiogroup') place.append(...controls);
    else place.replaceWith(...controls);
  }
  // The lowest volume that loads through every player, where the help
  // names it.
  const safe = setting('volume').choices.filter((c) => c.value !== setting('volume').default &&
    !c.mayNotLoad).map((c) => Number(c.value));
  for (const place of document.querySelectorAll('.lowest-safe-volume'))
    place.textContent = String(Math.min(...safe));
}

// The schemes that take every chosen cartridge image's size (all of them
// before an image is chosen, none for Supercharger images alone), and the
// one chosen, so that a choice that does not fit stays in sight with its
// refusal beside it; "Found from the image" always.
function showSchemes(chosen = $('scheme').value) {
  const select = $('scheme');
  const s = setting('scheme');
  const schemes = s.choices.filter((c) => c.value !== s.default);
  const sizes = images.map((i) => i.size).filter((size) => schemes.some((c) => c.size === size));
  const any = images.length === 0 || sizes.length > 0;
  const offered = s.choices.filter((c) => c.value === s.default || c.value === chosen ||
    (any && sizes.every((size) => c.size === size)));
  select.replaceChildren(...offered.map((choice) => optionOf(choice, s)));
  select.value = offered.some((c) => c.value === chosen) ? chosen : s.default;
}

// The loader and the settings, as the form holds them and as they are kept
// (a switch as true or false).
const defaults = Object.fromEntries(settings.map((s) => [s.name, isSwitch(s) ? false : s.default]));
const storageKey = 'tonebin.settings';

function settingsNow() {
  const form = $('choices');
  const now = {};
  for (const s of settings)
    now[s.name] = isSwitch(s) ? form.elements[s.name].checked : form.elements[s.name].value;
  return now;
}

function applySettings(kept) {
  const form = $('choices');
  for (const s of settings) {
    const value = kept[s.name] ?? defaults[s.name];
    const field = form.elements[s.name];
    if (isSwitch(s)) field.checked = value === true;
    else if (s.name === 'scheme') showSchemes(String(value));
    else {
      field.value = String(value);
      // A value the page no longer offers falls back to the default.
      if (field.value !== String(value)) field.value = s.default;
    }
  }
  showSettings();
}

function keepSettings() {
  try {
    localStorage.setItem(storageKey, JSON.stringify(settingsNow()));
  } catch { /* storage refused: the settings last for this visit */ }
}

function keptSettings() {
  try {
    return JSON.parse(localStorage.getItem(storageKey) ?? '{}') ?? {};
  } catch {
    return {};
  }
}

// The choices for the core, each setting's value as text ("" for a switch
// that is off).  As a form sends its fields, a disabled one is left out:
// the format, when Left only makes it 16-bit stereo.
function choices() {
  const form = $('choices');
  const chosen = {};
  for (const s of settings) {
    const field = form.elements[s.name];
    if (field.disabled) continue;
    chosen[s.name] = isSwitch(s) ? (field.checked ? 'on' : '') : field.value;
  }
  return { settings: chosen, maxBytes };
}

const loaderName = () => `the ${choiceOf('target', $('choices').elements.target.value)?.label}`;

// What follows from the settings themselves, before any conversion.
function showSettings() {
  // Left only is always 16-bit stereo.
  const left = $('channels').value === 'left';
  $('format').disabled = left;
  $('format-reason').textContent = left
    ? 'Left only is always 16-bit stereo, 44100 Hz.'
    : '44100 Hz mono plays everywhere; 22050 Hz makes a smaller file; stereo for players that want it.';
  $('volume-warning').hidden = !choiceOf('volume', $('volume').value)?.mayNotLoad;
}

function settingsChanged() {
  showSchemes();
  showSettings();
  keepSettings();
  changed({ because: 'setting' });
}
// The loader's choice sits in its own card, outside the form's box.
$('choices').addEventListener('change', settingsChanged);
$('loader').addEventListener('change', settingsChanged);

$('reset').addEventListener('click', () => {
  try { localStorage.removeItem(storageKey); } catch { /* nothing kept */ }
  applySettings(defaults);
  changed({ because: 'setting' });
});

// --- Conversion -------------------------------------------------------------

// Images and settings change the file: what was playing stops, and says so
// when a setting stopped it.
function changed({ because }) {
  const sending = playingNow || paused || stoppedAfter >= 0;
  showImages();
  stop();
  stoppedBy = because === 'setting' && sending ? 'setting' : '';
  showSend = because === 'images' || because === 'fix' ? because : '';
  convert();
}

function imagesChanged() {
  showSchemes();
  changed({ because: 'images' });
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
  // The images were chosen (or a fix taken): what comes next is Play, and
  // what the page says about the file sits beside it.
  if (showSend) $('send').scrollIntoView({ block: 'nearest' });
  // The fix's button is gone with its warning: the keyboard goes on to Play.
  if (showSend === 'fix' && ready()) $('play').focus();
  showSend = '';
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

const kilobytes = (bytes) => (bytes % 1024 === 0 ? `${bytes / 1024}K` : `${bytes} bytes`);

// A load's values in words; the program's hexadecimal is in the report.
function loadTable(load, i) {
  const table = document.createElement('table');
  table.className = 'load';
  const caption = table.createCaption();
  caption.textContent = `Load ${i + 1}: ${load.name}`;
  const rows = [
    ['Bankswitch scheme', load.scheme],
    ['Found', load.found],
    ['File size', `${load.size} bytes`],
    ['Pages sent', String(load.pageCount)],
    ['Blank pages left out', String(load.blankPages)],
    ['Load number in the game', String(load.multiLoadByte)],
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

// Each warning as the program prints it, in the report's part of the page.
function showWarnings(r) {
  const box = $('warnings');
  box.replaceChildren();
  for (const warning of (r?.loads ?? []).flatMap((l) => l.warnings ?? [])) {
    const line = document.createElement('p');
    line.className = 'line';
    // An option such as -bE0 stays whole where the line wraps.
    for (const [i, part] of warning.text.split(/(?<=^|\s)(-\S+)/).entries()) {
      if (i % 2 === 0) {
        line.append(part);
      } else {
        const option = document.createElement('span');
        option.className = 'option';
        option.textContent = part;
        line.append(option);
      }
    }
    box.append(line);
  }
  box.hidden = box.childElementCount === 0;
}

// A warning in the page's words, with the choice that mends it where the
// page has one.
function warningNotice(warning, load) {
  if (warning.kind === 'scheme' && warning.schemeTakesImage) {
    return {
      text: `${load.name} may be a game for the ${warning.scheme} scheme; it was sent as ` +
        `${warning.sentAs}. If the game does not start, send it as ${warning.scheme}.`,
      fix: { label: `Send as ${warning.scheme}`, scheme: warning.scheme },
    };
  }
  if (warning.kind === 'scheme') {
    return {
      text: `${load.name} looks like a game for the ${warning.scheme} scheme, which is for ` +
        `${kilobytes(warning.schemeSize)} images only; it was sent as ${warning.sentAs}. ` +
        'If the game does not start, the image may be damaged: no setting here changes this.',
    };
  }
  if (warning.kind === 'controlRegister') {
    return {
      text: `${load.name} writes where the Supercharger keeps its own settings, so it may not ` +
        'run on the Supercharger. No setting here changes the game.',
    };
  }
  return {
    text: `${load.name} says it holds ${warning.named} pages, more than the loader takes: ` +
      `only ${warning.sent} are sent, and the game may not run.`,
  };
}

// A refusal in the page's words, and the setting it concerns.
function refusalNotice(r) {
  const why = r.refusal;
  if (!why) return { text: r.error.replace(/^ERROR: /, '').trim() };
  if (why.cause === 'scheme') {
    return {
      setting: 'scheme',
      text: `The ${why.scheme} scheme is for ${kilobytes(why.schemeSize)} images, and ${why.name} ` +
        `is ${kilobytes(why.size)}. Choose "Found from the image" or another scheme under Bankswitch scheme.`,
    };
  }
  if (why.cause === 'target') {
    return {
      setting: 'target',
      text: `The Supercharger cannot load ${why.name} (${kilobytes(why.size)}): it takes the ` +
        'Cuttle Cart. Choose Cuttle Cart under Loader if that is the loader in the slot.',
    };
  }
  return {
    text: `${why.name} is ${why.size} bytes: no Atari 2600 game image has that size, so it ` +
      'cannot be sent. Choose the game\'s .bin file.',
  };
}

function notices(r) {
  if (!r) return [];
  if (r.error) return [refusalNotice(r)];
  return r.loads.flatMap((load) => load.warnings.map((w) => warningNotice(w, load)));
}

// What the page says beside Play: a refusal, the warnings, or a message
// of its own.
function showNotice(...items) {
  const box = $('notice');
  box.replaceChildren();
  for (const item of items) {
    const entry = document.createElement('div');
    entry.className = 'notice-item';
    const text = document.createElement('p');
    text.textContent = typeof item === 'string' ? item : item.text;
    entry.append(text);
    if (item.fix) {
      const fix = document.createElement('button');
      fix.type = 'button';
      fix.className = 'button primary fix';
      fix.textContent = item.fix.label;
      fix.addEventListener('click', () => takeFix(item.fix));
      entry.append(fix);
    }
    box.append(entry);
  }
  box.hidden = items.length === 0;
  box.classList.toggle('refusal', Boolean(result?.error));
}

function takeFix(fix) {
  showSchemes(fix.scheme);
  showSettings();
  keepSettings();
  changed({ because: 'fix' });
}

// A refusal that a setting caused also shows beside that setting.
function showRefusals(items) {
  for (const setting of ['scheme', 'target']) {
    const item = items.find((i) => i.setting === setting);
    $(`${setting}-refusal`).textContent = item?.text ?? '';
    $(`${setting}-refusal`).hidden = !item;
  }
}

function statusText(r) {
  if (images.length === 0) return 'Choose an image to begin.';
  if (!r) return `Converting for ${loaderName()}.`;
  if (r.error) return `No load audio was made for ${loaderName()}.`;
  return `${r.outputName}: ${r.clock.at(-1)} (${r.totalSeconds.toFixed(2)} s), ` +
    `${r.bitsPerSample}-bit ${r.channels === 2 ? 'stereo' : 'mono'} at ${r.sampleRate} Hz, ` +
    `for ${loaderName()}.`;
}

function showResult() {
  const r = result;
  showError(r ? r.error : '');
  showWarnings(r);
  const items = notices(r);
  showNotice(...items);
  showRefusals(items);
  $('loads').replaceChildren(...(r?.loads ?? []).map(loadTable));
  $('report').textContent = r?.report ?? '';
  $('report-box').hidden = !r?.report;
  const volume = choiceOf('volume', $('volume').value);
  $('levels').textContent = r?.levels && volume ? `Volume ${volume.label.split(' ')[0]}: ${r.levels}.` : '';
  $('status').textContent = statusText(r);
  const ok = ready();
  $('download').hidden = !ok;
  if (ok) {
    $('download').href = file.url;
    $('download').download = r.outputName;
    $('download').textContent = `Download ${r.outputName}`;
  }
  showParts();
  showLoadButtons();
  showMarks();
  showStop();
  controls();
  showPosition();
}

// For a multi-load game, each load as a file of its own.
function showParts() {
  const links = $('part-links');
  links.replaceChildren();
  const count = pieces().length;
  $('parts').hidden = count < 2;
  if (count < 2) return;
  pieces().forEach((piece, i) => {
    const a = document.createElement('a');
    a.className = 'button small';
    a.href = pieceUrl(i);
    a.download = piece.name;
    a.textContent = `Load ${i + 1} of ${count}`;
    a.setAttribute('aria-label', `Download load ${i + 1} of ${count}, ${piece.name}`);
    links.append(a);
  });
}

// --- Playing ----------------------------------------------------------------
//
// Each load is a WAV file of its own, played by the <audio> element: a
// phone treats it as media (it plays with the ringer off and the screen
// locked, where the browser allows), and it ends one bit into the next
// load's lead-in tone, on the edge that closes its own last bit.  There
// playing stops until Play,
// since the game asks for its next load when it is ready.

const audio = $('audio');
let load = 0;          // the load the player is at
let playingNow = false;
let paused = false;    // within the load, by Pause
let stoppedAfter = -1; // the load last sent whole, while resting before the next
let allSent = false;   // the last load went out whole: the player rests at the end
let stoppedBy = '';    // 'setting': a change of setting stopped what was playing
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
  if (allSent) return result.totalSeconds;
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
  allSent = false;
  stoppedBy = '';
  // Play goes out of reach while playing: the keyboard goes on to Pause.
  const fromPlay = document.activeElement === $('play');
  showStop();
  controls();
  if (fromPlay) $('pause').focus();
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
  allSent = !more;
  const fromPause = document.activeElement === $('pause');
  cue(load);
  showMetadata();
  showStop();
  controls();
  if (fromPause) $('play').focus();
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
  const fromPause = document.activeElement === $('pause');
  audio.pause();
  releaseWakeLock();
  controls();
  if (fromPause) $('play').focus();
  showPosition();
}

function stop() {
  const was = playingNow || paused || load > 0 || stoppedAfter >= 0 || allSent;
  const fromStop = document.activeElement === $('stop');
  playingNow = false;
  paused = false;
  load = 0;
  stoppedAfter = -1;
  allSent = false;
  stoppedBy = '';
  if (was && ready()) {
    audio.pause();
    cue(0);
    showMetadata();  // the lock screen's Play now sends load 1
  }
  releaseWakeLock();
  showStop();
  controls();
  if (fromStop) $('play').focus();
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
    title: result.title,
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
  $('stop').disabled = !playingNow && !paused && load === 0 && stoppedAfter < 0 && !allSent;
  if (navigator.mediaSession) navigator.mediaSession.playbackState = playingNow ? 'playing' : 'paused';
}

// What the player says when it rests: between loads, at the end, or after
// a setting stopped it.
function showStop() {
  const box = $('stop-message');
  const count = pieces().length;
  box.replaceChildren();
  if (stoppedAfter >= 0 && count > 1) {
    box.textContent = `Load ${stoppedAfter + 1} of ${count} sent. ` +
      `Press Play when the game asks for load ${stoppedAfter + 2}.`;
  } else if (allSent) {
    const help = document.createElement('a');
    help.href = '#failing';
    help.textContent = 'When a load fails';
    help.addEventListener('click', () => { $('failing').open = true; });
    box.append(count > 1 ? `All ${count} loads sent.` : 'The load was sent.',
      ' If the game did not start, see ', help, '.');
  } else if (stoppedBy === 'setting') {
    box.textContent = 'Stopped: a setting changed. Press Play to send the new file.';
  }
  box.hidden = box.childNodes.length === 0;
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

// The position as the core's clock shows it: whole seconds, with the time
// left the shown length less the shown position.
function showPosition() {
  const total = ready() ? result.totalSeconds : 0;
  const at = Math.min(position(), total);
  const percent = total > 0 ? (100 * at) / total : 0;
  $('fill').style.width = `${percent}%`;
  $('bar').setAttribute('aria-valuenow', percent.toFixed(1));
  let text = '0:00 / 0:00';
  if (ready()) {
    const clock = result.clock;
    const length = clock.length - 1;
    const elapsed = allSent ? length : Math.min(Math.round(at), length);
    text = `${clock[elapsed]} / ${clock[length]}`;
    if (!allSent) text += `, ${clock[length - elapsed]} left`;
    if (!allSent && result.loads.length > 1) text += ` (load ${load + 1} of ${result.loads.length})`;
  }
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

applySettings(keptSettings());
controls();
showPosition();
document.body.dataset.ready = 'true';
