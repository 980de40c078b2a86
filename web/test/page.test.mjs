// The web page against the native program, in headless Chromium.
//
// For each row of settings the page converts the images chosen through its
// file input, and its download must be the native program's WAV byte for
// byte, its report the program's -d2 report, its warnings and errors the
// program's standard error.  Some rows run again on tonebin.html, opened as
// a file and served as it is.  Then the service worker offline, playing
// load by load, the layout on a phone, the screenshots and the timing.
//
// Environment: TONEBIN_URL (the served build-web/web/), TONEBIN_FILE (the
// installed tonebin.html), TONEBIN and TONECHECK (the native programs),
// TONEBIN_DOCS (where the screenshots go).
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const url = process.env.TONEBIN_URL;
const single = process.env.TONEBIN_FILE;
const native = process.env.TONEBIN;
const tonecheck = process.env.TONECHECK;
const docs = process.env.TONEBIN_DOCS;
if (!url || !single || !native || !tonecheck || !docs)
  throw new Error('TONEBIN_URL, TONEBIN_FILE, TONEBIN, TONECHECK and TONEBIN_DOCS are needed');
const fileUrl = pathToFileURL(single).href;

let passed = 0;
let failed = 0;
function check(ok, what, detail = '') {
  if (ok) {
    ++passed;
    console.log(`ok - ${what}`);
  } else {
    ++failed;
    console.log(`not ok - ${what}${detail ? `\n  ${detail.replace(/\n/g, '\n  ')}` : ''}`);
  }
}

// --- Images -----------------------------------------------------------------

const work = mkdtempSync(join(tmpdir(), 'tonebin-web-'));
const imageDir = join(work, 'images');
execFileSync('mkdir', ['-p', imageDir]);

// Reproducible bytes: a 32-bit xorshift.
function noise(length, seed) {
  const bytes = new Uint8Array(length);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < length; ++i) {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    bytes[i] = x & 0xff;
  }
  return bytes;
}
function image(name, bytes) {
  writeFileSync(join(imageDir, name), bytes);
  return name;
}
copyFileSync(new URL('../../demo/colorbars.bin', import.meta.url), join(imageDir, 'colorbars.bin'));
const bars = 'colorbars.bin';
const eightK = image('maze.bin', noise(8192, 8));
const sixtyFourK = image('megaboy.bin', noise(65536, 64));
const bare = image('arcade.bin', noise(6144, 6));
const wrongSize = image('broken.bin', noise(3000, 3));

// An image in which no instruction gives a hint, then one planted: every
// opcode that starts a hint's bytes becomes NOP.
function quiet(length, seed) {
  const hints = new Set([0x0C, 0x20, 0x2C, 0x85, 0x8C, 0x8D, 0x8E, 0x99, 0x9D, 0xAC, 0xAD, 0xAE, 0xD0]);
  const bytes = noise(length, seed).map((b) => (hints.has(b) ? 0xEA : b));
  if (length === 2048) bytes.set([0x00, 0xF8], 0x7FC);  // start at $F800
  return bytes;
}
function planted(bytes, ...plants) {
  for (const [at, code] of plants) bytes.set(code, at);
  return bytes;
}
const looksE0 = image('e0.bin', planted(quiet(8192, 30), [0x123, [0x8D, 0xE0, 0x1F]]));
const looks3F = image('f4.bin', planted(quiet(32768, 31), [0x10, [0x85, 0x3F]], [0x7000, [0x85, 0x3F]]));
const touchesFFF8 = image('fff8.bin', planted(quiet(2048, 32), [0x40, [0x8D, 0xF8, 0xFF]]));

// --- The native program -----------------------------------------------------

// Runs the program on one entry in a directory of its own and returns what
// it printed and the WAV it wrote (null when it refused).
function runNative(flags, names) {
  const dir = mkdtempSync(join(work, 'native-'));
  for (const name of new Set(names)) copyFileSync(join(imageDir, name), join(dir, name));
  const entry = names.join('+');
  const run = spawnSync(native, ['-d2', ...flags, entry], { cwd: dir, encoding: 'latin1' });
  const wavName = names[0].replace(/(.)\..*$/, '$1') + '.wav';
  let wav = null;
  try { wav = readFileSync(join(dir, wavName)); } catch { /* none written */ }
  rmSync(dir, { recursive: true, force: true });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr, wav, wavName, entry };
}

// The files `tonebin --split` writes for the images as one group, by name.
function runSplit(names) {
  const dir = mkdtempSync(join(work, 'split-'));
  for (const name of new Set(names)) copyFileSync(join(imageDir, name), join(dir, name));
  spawnSync(native, ['-d0', '--split', names.join('+')], { cwd: dir });
  const files = {};
  for (const name of readdirSync(dir)) if (name.endsWith('.wav')) files[name] = readFileSync(join(dir, name));
  rmSync(dir, { recursive: true, force: true });
  return files;
}

// What the program prints about the images: everything after "entry -> name".
function reportOf(run) {
  const marker = `${run.entry} -> ${run.wavName}`;
  const at = run.stdout.indexOf(marker);
  return at < 0 ? null : run.stdout.slice(at + marker.length);
}

// --- The table --------------------------------------------------------------

// page: the choices made on the page; flags: the program's; names: the
// images in load order (chosen: the order they are chosen in, when the page
// reorders them).
const rows = [
  { file: true, what: 'defaults', page: {}, flags: [], names: [bars] },
  { what: '-f0', page: { speed: '0' }, flags: ['-f0'], names: [eightK] },
  { file: true, what: '-k0', page: { format: '0' }, flags: ['-k0'], names: [bars] },
  { file: true, what: '-k2 (64K image)', page: { format: '2' }, flags: ['-k2'], names: [sixtyFourK], timed: true },
  { what: '--channels=left', page: { channels: 'left' }, flags: ['--channels=left'], names: [bars] },
  // Left only takes the format's choice away: it is 16-bit stereo.
  {
    what: '-k0, then Left only', page: { format: '0', channels: 'left' }, flags: ['--channels=left'],
    names: [bars],
  },
  { what: '--invert', page: { invert: true }, flags: ['--invert'], names: [bars] },
  {
    what: '--invert -k2', page: { invert: true, format: '2' }, flags: ['--invert', '-k2'],
    names: [eightK],
  },
  { what: '-w1 -v5', page: { waveform: '1', volume: '5' }, flags: ['-w1', '-v5'], names: [eightK] },
  { what: 'Supercharger target', page: { target: 's' }, flags: ['-ts'], names: [bars] },
  {
    file: true, what: 'Supercharger image, -ts -f3', page: { target: 's', speed: '3' }, flags: ['-ts', '-f3'],
    names: [bare],
  },
  {
    file: true, hosted: true, what: 'two-image multi-load, reordered on the page', page: {}, flags: [],
    chosen: [bars, eightK], moveDown: bars, names: [eightK, bars],
  },
  {
    what: 'a scheme the code suggests', page: {}, flags: [], names: [looksE0],
    fixes: ['Send as E0'],
  },
  { what: 'the suggested scheme, chosen', page: { scheme: 'E0' }, flags: ['-bE0'], names: [looksE0], fixes: [] },
  { what: 'a suggested scheme of another size', page: {}, flags: [], names: [looks3F], fixes: [] },
  {
    what: 'the Supercharger\'s control register', page: { target: 's' }, flags: ['-ts'], names: [touchesFFF8],
    fixes: [],
  },
  { file: true, what: 'a size no target takes', page: {}, flags: [], names: [wrongSize], refused: true },
  {
    what: 'a size the Supercharger does not take', page: { target: 's' }, flags: ['-ts'],
    names: [eightK], refused: true,
  },
  {
    what: 'a multi-load with one image of a wrong size', page: {}, flags: [],
    names: [bars, wrongSize], refused: true,
  },
  { what: 'a scheme of another size', page: { scheme: 'F6' }, flags: ['-bF6'], names: [bars], refused: true },
];

// --- The browser ------------------------------------------------------------

const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const args = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
];
if (process.getuid?.() === 0) args.push('--no-sandbox');
// A fresh profile each run.
const context = await chromium.launchPersistentContext(mkdtempSync(join(work, 'profile-')), {
  executablePath, args, headless: true, timeout: 60000, acceptDownloads: true,
});
const pageErrors = [];
function watched(p) {
  p.on('pageerror', (e) => pageErrors.push(String(e)));
  p.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
  return p;
}
let page = watched(context.pages()[0] ?? await context.newPage());

// A fresh visit; the settings kept from the visits before go unless asked
// to stay.
async function freshPage(at = url, { keepSettings = false } = {}) {
  await page.goto(at);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  if (!keepSettings) await page.evaluate(() => document.getElementById('reset').click());
}

async function conversions() {
  return Number(await page.evaluate(() => document.body.dataset.conversions ?? '0'));
}

async function choose(choices) {
  if (choices.target) await page.check(`input[name=target][value=${choices.target}]`);
  for (const key of ['speed', 'waveform', 'format', 'volume', 'channels', 'scheme'])
    if (choices[key] !== undefined) await page.selectOption(`#${key}`, choices[key]);
  if (choices.invert) await page.check('#invert');
}

// Chooses the images and waits for the conversion they start.
async function chooseImages(names) {
  const before = await conversions();
  await page.setInputFiles('#files', names.map((n) => join(imageDir, n)));
  await page.waitForFunction((n) => Number(document.body.dataset.conversions) > n, before);
}

async function shown() {
  return page.evaluate(() => ({
    error: document.getElementById('error').hidden ? '' : document.getElementById('error').textContent,
    warnings: [...document.querySelectorAll('#warnings:not([hidden]) .line')].map((e) => e.textContent).join(''),
    notice: [...document.querySelectorAll('#notice:not([hidden]) .notice-item p')].map((e) => e.textContent),
    fixes: [...document.querySelectorAll('#notice:not([hidden]) .fix')].map((e) => e.textContent),
    report: document.getElementById('report').textContent,
    images: [...document.querySelectorAll('#images .name')].map((e) => e.textContent),
    tables: document.querySelectorAll('table.load').length,
    download: !document.getElementById('download').hidden,
  }));
}

async function download() {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

const timings = {};
const runs = rows.flatMap((row) => [{ ...row, at: url }].concat(
  row.file ? [{ ...row, at: fileUrl, what: `${row.what} (tonebin.html as a file)` }] : [],
  row.hosted ? [{ ...row, at: `${url}tonebin.html`, what: `${row.what} (tonebin.html on a host)` }] : []));
for (const row of runs) {
  const expected = runNative(row.flags, row.names);
  await freshPage(row.at);
  await choose(row.page);
  await chooseImages(row.chosen ?? row.names);
  if (row.moveDown) {
    const before = await conversions();
    await page.click(`button[aria-label="Move ${row.moveDown} down"]`);
    await page.waitForFunction((n) => Number(document.body.dataset.conversions) > n, before);
  }
  const got = await shown();
  const converter = await page.evaluate(() => document.body.dataset.converter);
  check(converter === 'worker', `${row.what}: converted in a worker`, `converted on the ${converter}`);
  check(JSON.stringify(got.images) === JSON.stringify(row.names), `${row.what}: images listed in load order`,
    `page lists ${got.images.join(', ')}`);

  if (row.refused) {
    check(expected.status !== 0 && expected.wav === null, `${row.what}: the program refuses it`);
    check(got.error === expected.stderr, `${row.what}: the page gives the program's message`,
      `page:    ${JSON.stringify(got.error)}\nprogram: ${JSON.stringify(expected.stderr)}`);
    check(!got.download, `${row.what}: nothing to download`);
    continue;
  }

  check(expected.status === 0 && expected.wav !== null, `${row.what}: the program converts it`,
    expected.stderr);
  const file = await download();
  const want = expected.wav;
  check(file.name === expected.wavName, `${row.what}: download named ${expected.wavName}`, `got ${file.name}`);
  check(Buffer.compare(file.bytes, want) === 0,
    `${row.what}: WAV byte for byte the program's`,
    `page ${file.bytes.length} bytes, program ${want.length} bytes`);
  check(got.report === reportOf(expected), `${row.what}: report is the program's -d2 report`,
    `page:\n${got.report}\nprogram:\n${reportOf(expected)}`);
  check(got.warnings === expected.stderr, `${row.what}: warnings are the program's`,
    `page: ${JSON.stringify(got.warnings)}\nprogram: ${JSON.stringify(expected.stderr)}`);
  // Each warning in the page's words beside Play, without the command
  // line's spellings, and a button where a choice here mends it.
  if (row.fixes)
    check(got.notice.length === expected.stderr.split('\n').length - 1 &&
      got.notice.every((t) => !/ -b|Warning:/.test(t)) && JSON.stringify(got.fixes) === JSON.stringify(row.fixes),
    `${row.what}: the page says it in its words, with a fix where it has one`,
    `${JSON.stringify(got.notice)} ${JSON.stringify(got.fixes)} for ${JSON.stringify(expected.stderr)}`);
  check(got.tables === row.names.length, `${row.what}: one table per load`);

  const frameBytes = want.readUInt16LE(32);
  const seconds = (want.length - 44) / frameBytes / want.readUInt32LE(24);
  const loads = await page.evaluate(() =>
    [...document.querySelectorAll('#bar .mark')].map((m) => parseFloat(m.style.left)));
  const total = await page.evaluate(() => document.getElementById('status').textContent);
  check(total.includes(`(${seconds.toFixed(2)} s)`), `${row.what}: total length ${seconds.toFixed(2)} s`, total);
  // The first load begins where the 0.1 s clearing tone ends; each later
  // one after the one before.
  const firstAt = (loads[0] / 100) * seconds;
  check(loads.length === row.names.length && Math.abs(firstAt - 0.1) < 0.002 &&
    loads.every((l, i) => i === 0 || l > loads[i - 1]) && loads.every((l) => l < 100),
  `${row.what}: load marks at the load starts`, `marks at ${loads.join('%, ')}%`);

  if (row.timed && row.at === url) {
    const ms = [await page.evaluate(() => window.tonebinLastConvertMs)];
    for (let i = 0; i < 5; ++i) {
      const before = await conversions();
      await page.evaluate(() => document.getElementById('choices').dispatchEvent(new Event('change')));
      await page.waitForFunction((n) => Number(document.body.dataset.conversions) > n, before);
      ms.push(await page.evaluate(() => window.tonebinLastConvertMs));
    }
    // The native program's whole run, writing its file, quiet.
    const dir = mkdtempSync(join(work, 'timed-'));
    for (const name of row.names) copyFileSync(join(imageDir, name), join(dir, name));
    const nativeRuns = [];
    for (let i = 0; i < 5; ++i) {
      const start = process.hrtime.bigint();
      spawnSync(native, ['-d0', ...row.flags, row.names.join('+')], { cwd: dir });
      nativeRuns.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    rmSync(dir, { recursive: true, force: true });
    const nativeMs = Math.min(...nativeRuns);
    const best = Math.min(...ms);
    timings.browser = best;
    timings.native = nativeMs;
    console.log(`# 64K image to 16-bit stereo: browser ${best.toFixed(1)} ms (best of ${ms.length}: ` +
      `${ms.map((m) => m.toFixed(1)).join(', ')}), native ${nativeMs.toFixed(1)} ms (best of 5 whole runs writing the file)`);
    check(best < 100, `${row.what}: converts in under 100 ms in the browser`, `${best.toFixed(1)} ms`);
  }
}

// The demo image the page offers is the program's demo, on both pages; a
// game chosen after it starts a list of its own, and a later choice adds to
// that list.
for (const at of [url, fileUrl]) {
  const where = at === url ? 'served' : 'tonebin.html';
  await freshPage(at);
  const before = await conversions();
  await page.click('#demo');
  await page.waitForFunction((n) => Number(document.body.dataset.conversions) > n, before);
  const file = await download();
  check(Buffer.compare(file.bytes, runNative([], [bars]).wav) === 0, `demo (${where}): the colour-bar demo converts`);
  await chooseImages([eightK]);
  const replaced = (await shown()).images;
  await chooseImages([bars]);
  const added = (await shown()).images;
  check(JSON.stringify(replaced) === JSON.stringify([eightK]) &&
    JSON.stringify(added) === JSON.stringify([eightK, bars]),
  `demo (${where}): a chosen image replaces it, the next one adds`,
  `after the first choice ${replaced.join(', ')}; after the second ${added.join(', ')}`);
}

// Help stays folded until asked for; the footer names the program's
// version and carries the licence.
await freshPage();
{
  const help = await page.evaluate(() => ({
    folded: ['setting-up', 'failing'].map((id) => !document.getElementById(id).open),
    setup: document.getElementById('setting-up').textContent,
    version: document.getElementById('version').textContent,
    licence: document.getElementById('licence-text').textContent,
  }));
  const version = /^Tonebin (\S+)/.exec(execFileSync(native, ['--version'], { encoding: 'utf8' }))?.[1];
  check(help.folded.every(Boolean) && /sound enhancements/.test(help.setup) && /ring switch/.test(help.setup) &&
    help.version === version && /MIT/.test(help.licence),
  'help: folded sections, the version and the licence', JSON.stringify({ ...help, licence: help.licence.length, version }));
}

// tonebin.html stands alone and stays small.
{
  const html = readFileSync(single, 'utf8');
  const size = statSync(single).size;
  const loads = [...html.matchAll(/<(?:script|link)\b[^>]*\b(?:src|href)="([^"]*)"/g)].map((m) => m[1])
    .filter((ref) => !ref.startsWith('data:'));
  const imports = /(^|[;\s])import(\s*[({*'"]|\s+\w+\s*(,|from\b))/m.test(html);
  check(size < 2 * 1024 * 1024 && loads.length === 0 && !imports,
    'tonebin.html: one file under 2 MB that loads no other', `${size} bytes; loads ${loads.join(', ')}; imports ${imports}`);
}

// A browser that refuses tonebin.html a worker: the page converts on its
// own thread instead.
{
  const withWorkers = page;
  page = watched(await context.newPage());
  await page.addInitScript(() => {
    window.Worker = function Worker() { throw new DOMException('refused', 'SecurityError'); };
  });
  await freshPage(fileUrl);
  await chooseImages([eightK, bars]);
  const converter = await page.evaluate(() => document.body.dataset.converter);
  const file = await download();
  check(converter === 'page' && Buffer.compare(file.bytes, runNative([], [eightK, bars]).wav) === 0,
    'tonebin.html without a worker: converts on the page, byte for byte', `converted on the ${converter}`);
  await page.close();
  page = withWorkers;
}

// --- The served page offline --------------------------------------------------

await freshPage();
{
  const state = await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    return registration.active?.state;
  });
  check(state === 'activated', 'served: the service worker is active after the first visit', String(state));
  const manifest = await page.evaluate(async () => {
    const response = await fetch(document.querySelector('link[rel=manifest]').href);
    return response.json();
  });
  check(manifest.display === 'standalone' && manifest.icons.some((i) => i.sizes === '512x512'),
    'served: the manifest makes an installable app', JSON.stringify(manifest));
  await context.setOffline(true);
  await freshPage();
  await chooseImages([eightK, bars]);
  const file = await download();
  check(Buffer.compare(file.bytes, runNative([], [eightK, bars]).wav) === 0,
    'served, offline: a reload still converts');
  await context.setOffline(false);
}

// --- Playing ----------------------------------------------------------------

// What the page's <audio> element holds: its state, and the bytes of the
// file it plays.
async function audioNow() {
  return page.evaluate(async () => {
    const audio = document.getElementById('audio');
    const metadata = navigator.mediaSession?.metadata;
    let bytes = null;
    if (audio.src) bytes = [...new Uint8Array(await (await fetch(audio.src)).arrayBuffer())];
    return {
      playing: !audio.paused, bytes,
      title: metadata?.title, artist: metadata?.artist,
    };
  });
}

// The frames from..to of a WAV file, as a WAV file of their own.
function piece(wav, from, to) {
  const frameBytes = wav.readUInt16LE(32);
  const data = wav.subarray(44 + from * frameBytes, 44 + to * frameBytes);
  const header = Buffer.from(wav.subarray(0, 44));
  header.writeUInt32LE(36 + data.length, 4);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

await freshPage();
await chooseImages([eightK]);
await page.click('#play');
await page.waitForTimeout(1500);
const playing = await page.evaluate(() => ({
  at: window.tonebinPosition,
  text: document.getElementById('position').textContent,
  pause: !document.getElementById('pause').disabled,
  play: !document.getElementById('play').disabled,
}));
check(playing.pause && !playing.play && playing.at > 0.5 && playing.at < 3,
  'Play: the position advances, Play disabled', JSON.stringify(playing));
check(/ left$/.test(playing.text), 'Play: time left shown', playing.text);
{
  const heard = await audioNow();
  const want = runNative([], [eightK]).wav;
  check(heard.playing && heard.bytes && Buffer.compare(Buffer.from(heard.bytes), want) === 0,
    'Play: an <audio> element plays the file\'s frames', `playing ${heard.playing}, ${heard.bytes?.length} bytes`);
  check(heard.title === 'maze' && heard.artist === 'Load', 'Play: the media metadata names the game',
    `${heard.title} / ${heard.artist}`);
}
await page.click('#pause');
const paused = await page.evaluate(() => window.tonebinPosition);
await page.waitForTimeout(500);
const stillPaused = await page.evaluate(() => window.tonebinPosition);
check(paused > 0.5 && paused === stillPaused, 'Pause: the position holds', `${paused} then ${stillPaused}`);
await page.click('#play');
await page.waitForTimeout(500);
const resumed = await page.evaluate(() => window.tonebinPosition);
check(resumed > paused, 'Play after Pause: goes on from there', `${paused} then ${resumed}`);
await page.click('#stop');
const stopped = await page.evaluate(() => ({
  at: window.tonebinPosition, play: !document.getElementById('play').disabled,
}));
check(stopped.at === 0 && stopped.play, 'Stop: back to the start', JSON.stringify(stopped));

// While it plays, the time gone and the time left add up to the length
// shown; after the one load, the page says it was sent, at the end.
{
  const clock = (t) => t.split(':').reduce((m, sec) => Number(m) * 60 + Number(sec));
  await page.selectOption('#speed', '4');
  await page.waitForFunction(() => !document.getElementById('play').disabled);
  await page.click('#play');
  const texts = new Set();
  for (;;) {
    const now = await page.evaluate(() => ({
      playing: !document.getElementById('pause').disabled,
      text: document.getElementById('position').textContent,
    }));
    if (!now.playing) break;
    texts.add(now.text);
    await page.waitForTimeout(100);
  }
  const wrong = [...texts].filter((t) => {
    const m = /^(\d+:\d\d) \/ (\d+:\d\d), (\d+:\d\d) left$/.exec(t);
    return !m || clock(m[1]) + clock(m[3]) !== clock(m[2]);
  });
  check(texts.size > 2 && wrong.length === 0, 'playing: time gone and time left add up to the length',
    `${texts.size} texts; wrong: ${wrong.join(' | ')}`);
  const end = await page.evaluate(() => ({
    message: document.getElementById('stop-message').textContent,
    position: document.getElementById('position').textContent,
    status: document.getElementById('status').textContent,
  }));
  const length = /: (\d+:\d\d) \(/.exec(end.status)?.[1];
  check(end.message === 'The load was sent. If the game did not start, see When a load fails.' &&
    end.position === `${length} / ${length}`, 'one load: at the end, says it was sent, the position at the end',
  JSON.stringify(end));
  await page.click('#stop-message a');
  check(await page.evaluate(() => document.getElementById('failing').open), 'one load: the end points to When a load fails');
}

// A setting changed while it plays stops it, and says so.
{
  await page.click('#play');
  await page.waitForTimeout(300);
  const before = await conversions();
  await page.selectOption('#speed', '2');
  await page.waitForFunction((n) => Number(document.body.dataset.conversions) > n, before);
  const after = await page.evaluate(() => ({
    playing: !document.getElementById('audio').paused,
    message: document.getElementById('stop-message').textContent,
    play: !document.getElementById('play').disabled,
  }));
  check(!after.playing && after.play &&
    after.message === 'Stopped: a setting changed. Press Play to send the new file.',
  'a setting changed while playing: stops and says so', JSON.stringify(after));
}

// The keyboard: every stop a visible control with its ring, the file
// input behind "Choose images" none; Space on Play plays and goes on to
// Pause, Space again pauses.
{
  await freshPage();
  await chooseImages([eightK]);
  await page.evaluate(() => document.activeElement?.blur());
  const stops = [];
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press('Tab');
    stops.push(await page.evaluate(() => {
      const e = document.activeElement;
      const box = e.getBoundingClientRect();
      const style = getComputedStyle(e);
      return {
        id: e.id || e.textContent.trim().slice(0, 20) || e.tagName,
        visible: box.width > 0 && box.height > 0 && style.visibility !== 'hidden',
        ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
      };
    }));
  }
  const bad = stops.filter((st) => st.id === 'files' || !st.visible || !st.ring);
  check(bad.length === 0 && stops.some((st) => st.id === 'choose'),
    'keyboard: every Tab stop a visible control with a ring, Choose images one of them', JSON.stringify(stops));
  await page.focus('#play');
  await page.keyboard.press('Space');
  await page.waitForTimeout(300);
  const started = await page.evaluate(() => ({
    playing: !document.getElementById('audio').paused, focus: document.activeElement.id,
  }));
  await page.keyboard.press('Space');
  const pausedByKey = await page.evaluate(() => ({
    paused: document.getElementById('audio').paused, focus: document.activeElement.id,
  }));
  check(started.playing && started.focus === 'pause' && pausedByKey.paused && pausedByKey.focus === 'play',
    'keyboard: Space plays and moves to Pause, Space again pauses', JSON.stringify({ started, pausedByKey }));
  await page.click('#stop');
}

// Records what the <audio> element sends towards the sound output, from
// each Play on, and the silence while it rests, at the output's rate.  The
// recorder runs on the audio thread, which drops nothing while the page
// is busy.
async function startRecording() {
  await page.evaluate(async () => {
    const audio = document.getElementById('audio');
    const output = new AudioContext();
    const code = `registerProcessor('recorder', class extends AudioWorkletProcessor {
      process(inputs) {
        this.port.postMessage(Float32Array.from(inputs[0][0] ?? new Float32Array(128)));
        return true;
      }
    });`;
    await output.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
    const recorder = new AudioWorkletNode(output, 'recorder', { numberOfInputs: 1, numberOfOutputs: 0 });
    const chunks = [];
    recorder.port.onmessage = (e) => chunks.push(e.data);
    audio.addEventListener('playing', () => {
      output.createMediaStreamSource(audio.captureStream()).connect(recorder);
    });
    window.tonebinRecording = { output, chunks };
  });
}

// The recording as a 16-bit mono WAV file.
async function recording() {
  const { rate, samples } = await page.evaluate(() => {
    const { output, chunks } = window.tonebinRecording;
    const all = new Int16Array(chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of chunks)
      for (const v of c) all[at++] = Math.max(-32768, Math.min(32767, Math.round(v * 32767)));
    output.close();
    return { rate: output.sampleRate, samples: [...new Uint8Array(all.buffer)] };
  });
  const data = Buffer.from(samples);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// tonecheck on the recording, against the images; given again, first
// records the two loads played through from a fresh page, with Play at the
// stop.
async function decodeRecording(names, again = false) {
  if (again) {
    await freshPage();
    await page.selectOption('#speed', '4');
    await chooseImages(names);
    await startRecording();
    await page.click('#play');
    await page.waitForSelector('#stop-message:not([hidden])', { timeout: 20000 });
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('pause').disabled, null, { timeout: 20000 });
  }
  const heard = join(work, 'heard.wav');
  writeFileSync(heard, await recording());
  const run = spawnSync(tonecheck, [heard, ...names.map((n) => join(imageDir, n))], { encoding: 'latin1' });
  return {
    clean: run.status === 0 && /^OK: 2 loads decoded cleanly, images matched$/m.test(run.stdout),
    summary: run.stdout.trim().split('\n').pop(),
    output: `tonecheck status ${run.status}\n${run.stdout}${run.stderr}`,
  };
}

// A two-load file stops one bit into load 2's lead-in tone, says so, and
// Play sends load 2 to the end; what reaches the sound output decodes as
// the file does.
await freshPage();
await page.selectOption('#speed', '4');
await chooseImages([bars, eightK]);
{
  const expected = runNative(['-f4'], [bars, eightK]);
  const printed = /load 2: \S+ at (\d+):(\d+\.\d)/.exec(expected.stdout);
  const second = Number(printed[1]) * 60 + Number(printed[2]);
  const frameBytes = expected.wav.readUInt16LE(32);
  const totalFrames = (expected.wav.length - 44) / frameBytes;
  await startRecording();
  await page.click('#play');
  const first = await audioNow();
  await page.waitForSelector('#stop-message:not([hidden])', { timeout: 20000 });
  const rest = await page.evaluate(() => ({
    at: window.tonebinPosition,
    text: document.getElementById('stop-message').textContent,
    play: !document.getElementById('play').disabled,
    position: document.getElementById('position').textContent,
  }));
  check(Math.abs(rest.at - second) <= 0.1, 'two loads: stops at load 2\'s start',
    `stopped at ${rest.at} s, load 2 printed at ${printed[0]}`);
  check(rest.text === 'Load 1 of 2 sent. Press Play when the game asks for load 2.' && rest.play,
    'two loads: says so, and Play is offered', JSON.stringify(rest));
  const startFrame = Math.round(rest.at * expected.wav.readUInt32LE(24));
  check(first.bytes && Buffer.compare(Buffer.from(first.bytes), piece(expected.wav, 0, startFrame)) === 0 &&
    first.title === 'colorbars' && first.artist === 'Load 1 of 2',
  'two loads: load 1 is the file\'s frames up to load 2\'s lead-in', `${first.bytes?.length} bytes, ${first.artist}`);
  // At the stop the element already holds load 2, for the lock screen's
  // Play as much as the page's.
  const cued = await audioNow();
  check(!cued.playing && cued.bytes &&
    Buffer.compare(Buffer.from(cued.bytes), piece(expected.wav, startFrame, totalFrames)) === 0 &&
    cued.artist === 'Load 2 of 2', 'two loads: at the stop, load 2 is ready to play',
  `playing ${cued.playing}, ${cued.bytes?.length} bytes, ${cued.artist}`);
  await page.click('#play');
  const next = await audioNow();
  check(next.bytes && Buffer.compare(Buffer.from(next.bytes), piece(expected.wav, startFrame, totalFrames)) === 0 &&
    next.artist === 'Load 2 of 2',
  'two loads: Play sends the rest of the file as load 2', `${next.bytes?.length} bytes, ${next.artist}`);
  await page.waitForFunction(() => document.getElementById('pause').disabled, null, { timeout: 20000 });
  const end = await page.evaluate(() => ({
    message: document.getElementById('stop-message').textContent,
    link: document.querySelector('#stop-message a')?.getAttribute('href'),
    position: document.getElementById('position').textContent,
  }));
  const length = / \/ (\d+:\d\d)/.exec(rest.position)?.[1];
  check(end.message === 'All 2 loads sent. If the game did not start, see When a load fails.' &&
    end.link === '#failing' && end.position === `${length} / ${length}`,
  'two loads: at the end, says all were sent, the position at the end', JSON.stringify({ ...end, length }));
  // A busy machine can starve the browser's audio thread for a moment,
  // which tears the recording: a fault the page made would show in a
  // second recording too.
  let decoded = await decodeRecording([bars, eightK]);
  if (!decoded.clean) {
    console.log(`# tonecheck on the first recording: ${decoded.summary}; recording again`);
    decoded = await decodeRecording([bars, eightK], true);
  }
  console.log(`# tonecheck on the recording: ${decoded.summary}`);
  check(decoded.clean, 'two loads: what the player sends decodes cleanly, both images intact', decoded.output);
  // A load's own button starts it again.
  await page.click('button[aria-label="Play load 2 from its start"]');
  await page.waitForTimeout(300);
  const retry = await page.evaluate(() => window.tonebinPosition);
  check(retry >= second - 0.1 && retry < second + 1, 'two loads: a load\'s button plays it again', `at ${retry}`);
  await page.click('#stop');
  // Stop goes back to load 1, and so does what the lock screen shows.
  const back = await audioNow();
  check(!back.playing && back.bytes && Buffer.compare(Buffer.from(back.bytes), piece(expected.wav, 0, startFrame)) === 0 &&
    back.artist === 'Load 1 of 2', 'two loads: Stop cues load 1 and names it', `${back.bytes?.length} bytes, ${back.artist}`);
}

// --- A group too large for the page -----------------------------------------

await freshPage();
{
  const many = Array.from({ length: 45 }, (_, i) => image(`part${i + 1}.bin`, noise(65536, 100 + i)));
  await page.selectOption('#format', '2');
  await chooseImages(many);
  const got = await shown();
  check(/^These 45 images make a file of \d+ MB, more than the 512 MB this page can hold in a browser\./.test(got.error) &&
    !got.download, 'too large a group: said in the page\'s words, nothing to download', got.error);
}

// --- The converter runs beside the page ---------------------------------------

await freshPage();
{
  const group = Array.from({ length: 12 }, (_, i) => image(`long${i + 1}.bin`, noise(65536, 200 + i)));
  await page.selectOption('#format', '2');
  const before = await conversions();
  await page.setInputFiles('#files', group.map((n) => join(imageDir, n)));
  // The page's own timers keep running while the group converts.
  const gaps = await page.evaluate(async (n) => {
    const tick = () => new Promise((r) => setTimeout(r, 10));
    while (!window.tonebinConverting && Number(document.body.dataset.conversions) <= n) await tick();
    let last = performance.now();
    let worst = 0;
    let busy = false;
    while (window.tonebinConverting) {
      await tick();
      const now = performance.now();
      worst = Math.max(worst, now - last);
      last = now;
      busy ||= !document.getElementById('busy').hidden;
    }
    return { worst, busy, ms: window.tonebinLastConvertMs };
  }, before);
  await page.waitForFunction((n) => Number(document.body.dataset.conversions) > n, before);
  console.log(`# 12 images of 64K to 16-bit stereo: converted in ${gaps.ms.toFixed(0)} ms, ` +
    `the page's timers at most ${gaps.worst.toFixed(0)} ms apart`);
  // Converting on the page would hold its timers for the whole conversion.
  check(gaps.worst < Math.max(100, gaps.ms * 0.75), 'a long group: the page answers while it converts',
    JSON.stringify(gaps));
  check(gaps.busy || gaps.ms < 250, 'a long group: the page shows it is converting', JSON.stringify(gaps));
  // The worker that made it gives its memory back, and the next one converts.
  await page.selectOption('#format', '1');
  await page.click('#clear');
  await chooseImages([eightK]);
  const next = await download();
  check(Buffer.compare(next.bytes, runNative([], [eightK]).wav) === 0, 'a long group: the page converts after it');
}

// --- Phones ---------------------------------------------------------------------

// Every size, closed and with the report open: nothing wider than the
// screen; once an image is chosen, Play and what the page says about it on
// the screen together.  On a phone held upright the loader is on the first
// screen; turned, the game and Play share it.
const sizes = [
  [320, 844], [360, 844], [390, 844], [844, 390], [1280, 900],
];
for (const [width, height] of sizes) {
  const at = `${width}×${height}`;
  await page.setViewportSize({ width, height });
  await freshPage();
  const first = await page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    return { loader: box('loader').bottom, game: box('game').top, play: box('play').bottom };
  });
  if (width < height) check(first.loader <= height, `${at}: the loader is on the first screen`, JSON.stringify(first));
  if (width > height && height < 500)
    check(first.game < height - 100 && first.play <= height, `${at}: the game and Play share the first screen`,
      JSON.stringify(first));
  await chooseImages([looksE0]);
  const seen = await page.evaluate(() => {
    const inView = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return r.top >= 0 && r.bottom <= innerHeight;
    };
    return { play: inView('play'), notice: inView('notice') };
  });
  check(seen.play && seen.notice, `${at}: once chosen, Play and the warning are in view`, JSON.stringify(seen));
  for (const open of [false, true]) {
    await page.evaluate((o) => { document.getElementById('report-box').open = o; }, open);
    const wide = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      // Text or controls that stick out of their own box.
      over: [...document.querySelectorAll('label, .button, select, .notice, table, section')]
        .filter((e) => e.offsetParent && e.scrollWidth > e.clientWidth + 1)
        .map((e) => `${e.tagName.toLowerCase()}#${e.id} ${e.textContent.trim().slice(0, 20)}`),
    }));
    check(wide.page <= width && wide.over.length === 0,
      `${at}: no sideways scroll with the report ${open ? 'open' : 'closed'}`, JSON.stringify(wide));
  }
}

// A fix in one tap: the warning's button sets the scheme and converts
// again, byte for byte the program's, and the warning goes.
await page.setViewportSize({ width: 390, height: 844 });
await freshPage();
await chooseImages([looksE0]);
{
  const before = await conversions();
  await page.click('#notice .fix');
  await page.waitForFunction((n) => Number(document.body.dataset.conversions) > n, before);
  const { scheme, focus } = await page.evaluate(() => ({
    scheme: document.getElementById('scheme').value, focus: document.activeElement.id,
  }));
  const file = await download();
  const got = await shown();
  check(Buffer.compare(file.bytes, runNative(['-bE0'], [looksE0]).wav) === 0 && scheme === 'E0' &&
    got.notice.length === 0 && got.warnings === '' && focus === 'play',
  'Send as E0: one tap, the program\'s -bE0 file, no warning, Play next',
  JSON.stringify({ scheme, focus, notice: got.notice }));
}

// A refusal a setting caused shows beside the setting as well as beside
// Play; the scheme list offers only the schemes of the image's size.
await freshPage();
await page.selectOption('#scheme', 'F4');
await chooseImages([eightK]);
{
  const got = await page.evaluate(() => ({
    beside: document.getElementById('scheme-refusal').hidden ? '' : document.getElementById('scheme-refusal').textContent,
    notice: document.getElementById('notice').textContent,
    play: (() => { const r = document.getElementById('play').getBoundingClientRect(); return r.bottom <= innerHeight; })(),
  }));
  check(got.beside !== '' && got.notice.includes(got.beside) && got.play && !/-b/.test(got.beside),
    'a refused scheme: said beside the setting and beside Play', JSON.stringify(got));
  await page.selectOption('#scheme', '');
  const offered = await page.evaluate(() => [...document.getElementById('scheme').options].map((o) => o.textContent));
  await page.click(`button[aria-label="Remove ${eightK}"]`);
  await chooseImages([bare]);
  const forBare = await page.evaluate(() => [...document.getElementById('scheme').options].map((o) => o.textContent));
  check(offered[0].startsWith('Found from the image') && offered.length > 2 &&
    offered.slice(1).every((t) => /\(8K\)$/.test(t)) && forBare.length === 1,
  'the scheme list: only the 8K schemes for an 8K image, none for a Supercharger image',
  JSON.stringify({ offered, forBare }));
}

// Volumes keep their number first and say what they are for; below 8 the
// page says they may not load; the square levels are in the report only.
{
  const labels = await page.evaluate(() => [...document.getElementById('volume').options].map((o) => o.textContent));
  check(labels[0].startsWith('Default') && labels.slice(1).every((t, i) => t.startsWith(`${10 - i} – `)) &&
    labels.includes('8 – for a player that distorts') && !labels.some((t) => /square/.test(t)),
  'volumes: the number first, what it is for in words', JSON.stringify(labels));
  await page.selectOption('#volume', '7');
  const low = await page.evaluate(() => ({
    warning: document.getElementById('volume-warning').hidden ? '' : document.getElementById('volume-warning').textContent,
  }));
  await page.waitForFunction(() => document.getElementById('levels').textContent.includes('square 212/41'));
  const words = await page.evaluate(() => document.getElementById('loads').textContent);
  check(low.warning === 'Volumes below 8 may not load through every player.' && !words.includes('$'),
    'volume 7: said it may not load; the results table in words', JSON.stringify({ ...low, words }));
}

// Settings are kept for the next visit, images are not; Reset settings
// brings back the defaults.
await freshPage();
await page.check('input[name=target][value=s]');
await page.selectOption('#speed', '3');
await page.check('#invert');
await chooseImages([bars]);
await freshPage(url, { keepSettings: true });
{
  const kept = await page.evaluate(() => ({
    target: document.querySelector('input[name=target]:checked').value,
    speed: document.getElementById('speed').value,
    invert: document.getElementById('invert').checked,
    images: document.querySelectorAll('#images li').length,
  }));
  await page.click('#reset');
  const reset = await page.evaluate(() => ({
    target: document.querySelector('input[name=target]:checked').value,
    speed: document.getElementById('speed').value,
    invert: document.getElementById('invert').checked,
  }));
  check(JSON.stringify(kept) === JSON.stringify({ target: 's', speed: '3', invert: true, images: 0 }) &&
    JSON.stringify(reset) === JSON.stringify({ target: 'c', speed: '1', invert: false }),
  'settings: kept for the next visit, not the images; Reset settings', JSON.stringify({ kept, reset }));
}

// Images dropped onto the page convert as chosen ones do.
await freshPage();
{
  const before = await conversions();
  const bytes = [...readFileSync(join(imageDir, eightK))];
  await page.evaluate(({ name, bytes }) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], name));
    for (const type of ['dragover', 'drop'])
      document.getElementById('game').dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
  }, { name: eightK, bytes });
  await page.waitForFunction((n) => Number(document.body.dataset.conversions) > n, before);
  const file = await download();
  check(file.name === 'maze.wav' && Buffer.compare(file.bytes, runNative([], [eightK]).wav) === 0,
    'drag and drop: a dropped image converts, byte for byte');
}

// A file per load: each a complete WAV, and their samples in order the
// single file's, cut one bit into load 2's lead-in.
await freshPage();
await chooseImages([bars, eightK]);
{
  const single = runNative([], [bars, eightK]).wav;
  const links = await page.$$('#part-links a');
  const parts = [];
  for (const link of links) {
    const [file] = await Promise.all([page.waitForEvent('download'), link.click()]);
    parts.push({ name: file.suggestedFilename(), text: await link.textContent(), bytes: readFileSync(await file.path()) });
  }
  const whole = (b) => b.length === 44 + b.readUInt32LE(40) && b.readUInt32LE(4) === b.length - 8 &&
    Buffer.compare(b.subarray(0, 36), Buffer.concat([single.subarray(0, 4), b.subarray(4, 8), single.subarray(8, 36)])) === 0;
  const joined = Buffer.concat(parts.map((p) => p.bytes.subarray(44)));
  const starts = await page.evaluate(() => [...document.querySelectorAll('#bar .mark')].map((m) => parseFloat(m.style.left)));
  const cut = parts[0] ? (parts[0].bytes.length - 44) / (single.length - 44) * 100 : 0;
  check(parts.length === 2 && parts.every((p) => whole(p.bytes)) && Buffer.compare(joined, single.subarray(44)) === 0 &&
    JSON.stringify(parts.map((p) => [p.name, p.text])) === JSON.stringify([['colorbars-1.wav', 'Load 1 of 2'], ['colorbars-2.wav', 'Load 2 of 2']]) &&
    Math.abs(cut - starts[1]) < 1e-2,
  'a file per load: complete WAVs that join to the single file, cut at load 2', JSON.stringify({
    parts: parts.map((p) => [p.name, p.text, p.bytes.length]), cut, starts,
  }));
  const split = runSplit([bars, eightK]);
  check(parts.length === Object.keys(split).length &&
    parts.every((p) => split[p.name] && Buffer.compare(split[p.name], p.bytes) === 0),
  'a file per load: each part byte for byte what tonebin --split writes', JSON.stringify({
    page: parts.map((p) => [p.name, p.bytes.length]), split: Object.entries(split).map(([n, b]) => [n, b.length]),
  }));
}

// A file of a size no image has is refused from its size, unread, in the
// program's words; one that cannot be read says so.
{
  const huge = join(imageDir, 'film.bin');
  writeFileSync(huge, '');
  truncateSync(huge, 2.5 * 1024 * 1024 * 1024);
  const unreadable = image('unreadable.bin', noise(8192, 9));
  const withReads = page;
  page = watched(await context.newPage());
  await page.addInitScript(() => {
    window.tonebinReads = [];
    const read = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = function arrayBuffer() {
      window.tonebinReads.push(this.size);
      if (this.name === 'unreadable.bin')
        return Promise.reject(new DOMException('The file could not be read.', 'NotReadableError'));
      return read.call(this);
    };
  });
  await freshPage();
  await chooseImages(['film.bin']);
  const got = await shown();
  const reads = await page.evaluate(() => window.tonebinReads);
  const expected = runNative([], ['film.bin']);
  check(reads.length === 0 && got.error === expected.stderr && got.notice.length === 1 && !got.download,
    'a 2.5 GB file: refused from its size without reading it, in the program\'s words',
    JSON.stringify({ reads, error: got.error, program: expected.stderr }));
  await page.setInputFiles('#files', join(imageDir, unreadable));
  await page.waitForFunction(() => !document.getElementById('error').hidden);
  const failed = await shown();
  check(failed.error.startsWith('ERROR: could not read unreadable.bin: ') &&
    failed.notice.some((t) => t.includes('could not read unreadable.bin: ')), 'a read that fails says so',
  JSON.stringify(failed));
  await page.close();
  page = withReads;
  rmSync(huge);
}

// axe-core finds nothing in light and dark colours, with the report open
// and while playing.
{
  const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  const states = [
    ['light', 'light', async () => {}],
    ['dark', 'dark', async () => {}],
    ['report open', 'light', async () => page.evaluate(() => { document.getElementById('report-box').open = true; })],
    ['playing', 'dark', async () => { await page.click('#play'); await page.waitForTimeout(300); }],
  ];
  for (const [what, colours, into] of states) {
    await page.emulateMedia({ colorScheme: colours });
    await freshPage();
    await chooseImages([bars, looksE0]);
    await into();
    await page.addScriptTag({ content: axe });
    const violations = await page.evaluate(async () =>
      (await window.axe.run(document)).violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
    check(violations.length === 0, `axe-core: no violation (${what})`, violations.join('\n'));
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

// --- On a desktop -------------------------------------------------------------

// An error makes its card taller; the cards below it follow with the same
// gap, however tall the settings beside them.
await page.setViewportSize({ width: 1280, height: 900 });
await freshPage();
await chooseImages([wrongSize]);
{
  const gaps = await page.evaluate(() => {
    const boxes = ['loader', 'game', 'player', 'result'].map((id) => document.getElementById(id).getBoundingClientRect());
    return boxes.slice(1).map((b, i) => Math.round(b.top - boxes[i].bottom));
  });
  check(gaps.every((g) => g === gaps[0]) && gaps[0] <= 16, 'desktop: no gap opens between the cards with an error',
    `gaps ${gaps.join(', ')} px`);
}

// --- Screenshots ------------------------------------------------------------

for (const [name, viewport] of [['web-phone.png', { width: 390, height: 844 }],
  ['web-desktop.png', { width: 1280, height: 900 }]]) {
  await page.setViewportSize(viewport);
  // At the stop after load 1 of a two-load game.
  await freshPage();
  await page.selectOption('#speed', '4');
  await chooseImages([bars, eightK]);
  await page.click('#play');
  await page.waitForSelector('#stop-message:not([hidden])', { timeout: 20000 });
  await page.screenshot({ path: join(docs, name), fullPage: true });
  console.log(`# screenshot ${join(docs, name)}`);
}

// A new version of the served page replaces the old one on the next visit:
// here the same page with another title, and so another cache.
await freshPage();
{
  const served = process.env.TONEBIN_SERVED;
  const index = join(served, 'index.html');
  const worker = join(served, 'sw.js');
  writeFileSync(index, readFileSync(index, 'utf8').replace('<title>Tonebin:', '<title>Tonebin, new:'));
  writeFileSync(worker, readFileSync(worker, 'utf8').replace(/const version = "([0-9a-f]+)"/, 'const version = "$1-new"'));
  await page.goto(url);
  let title = '';
  for (let i = 0; i < 100 && !title.startsWith('Tonebin, new:'); ++i) {
    await page.waitForTimeout(100);
    title = await page.title().catch(() => '');
  }
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  const caches = await page.evaluate(() => caches.keys());
  check(title.startsWith('Tonebin, new:') && caches.length === 1 && caches[0].endsWith('-new'),
    'served: a new version replaces the old one on the next visit', `title "${title}", caches ${caches.join(', ')}`);
}

check(pageErrors.length === 0, 'no errors on the page', pageErrors.join('\n'));
await context.close();
rmSync(work, { recursive: true, force: true });

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
