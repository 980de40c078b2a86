// The web page against the native program, in headless Chromium.
//
// For each row of settings the page converts the images chosen through its
// file input, and its download must be the native program's WAV byte for
// byte, its report the program's -d2 report, its warnings and errors the
// program's standard error.  Then Play, the screenshots and the timing.
//
// Environment: TONEBIN_URL (the served build-web/web/), TONEBIN (the native
// binary), TONEBIN_DOCS (where the screenshots go).
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const url = process.env.TONEBIN_URL;
const native = process.env.TONEBIN;
const docs = process.env.TONEBIN_DOCS;
if (!url || !native || !docs) throw new Error('TONEBIN_URL, TONEBIN and TONEBIN_DOCS are needed');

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
  { what: 'defaults', page: {}, flags: [], names: [bars] },
  { what: '-f0', page: { speed: '0' }, flags: ['-f0'], names: [eightK] },
  { what: '-k0', page: { format: '0' }, flags: ['-k0'], names: [bars] },
  { what: '-k2 (64K image)', page: { format: '2' }, flags: ['-k2'], names: [sixtyFourK], timed: true },
  { what: '--channels=left', page: { channels: 'left' }, flags: ['--channels=left'], names: [bars] },
  { what: '--invert', page: { invert: true }, flags: ['--invert'], names: [bars] },
  {
    what: '--invert -k2', page: { invert: true, format: '2' }, flags: ['--invert', '-k2'],
    names: [eightK],
  },
  { what: '-w1 -v5', page: { waveform: '1', volume: '5' }, flags: ['-w1', '-v5'], names: [eightK] },
  { what: 'Supercharger target', page: { target: 's' }, flags: ['-ts'], names: [bars] },
  {
    what: 'Supercharger image, -ts -f3', page: { target: 's', speed: '3' }, flags: ['-ts', '-f3'],
    names: [bare],
  },
  {
    what: 'two-image multi-load, reordered on the page', page: {}, flags: [],
    chosen: [bars, eightK], moveDown: bars, names: [eightK, bars],
  },
  { what: 'a size no target takes', page: {}, flags: [], names: [wrongSize], refused: true },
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
const page = context.pages()[0] ?? await context.newPage();
const pageErrors = [];
page.on('pageerror', (e) => pageErrors.push(String(e)));
page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });

async function freshPage() {
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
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
    warnings: document.getElementById('warnings').hidden ? '' : document.getElementById('warnings').textContent,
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
for (const row of rows) {
  const expected = runNative(row.flags, row.names);
  await freshPage();
  await choose(row.page);
  await chooseImages(row.chosen ?? row.names);
  if (row.moveDown) {
    const before = await conversions();
    await page.click(`button[aria-label="Move ${row.moveDown} down"]`);
    await page.waitForFunction((n) => Number(document.body.dataset.conversions) > n, before);
  }
  const got = await shown();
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

  if (row.timed) {
    const ms = [await page.evaluate(() => window.tonebinLastConvertMs)];
    for (let i = 0; i < 5; ++i)
      ms.push(await page.evaluate(() => {
        document.getElementById('choices').dispatchEvent(new Event('change'));
        return window.tonebinLastConvertMs;
      }));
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

// The demo image the page offers is the program's demo.
await freshPage();
{
  const before = await conversions();
  await page.click('#demo');
  await page.waitForFunction((n) => Number(document.body.dataset.conversions) > n, before);
  const file = await download();
  check(Buffer.compare(file.bytes, runNative([], [bars]).wav) === 0, 'demo: the colour-bar demo converts');
}

// --- Playing ----------------------------------------------------------------

await freshPage();
await chooseImages([eightK, bars]);
await page.click('#play');
await page.waitForTimeout(1500);
const playing = await page.evaluate(() => ({
  at: window.tonebinPosition,
  text: document.getElementById('position').textContent,
  pause: !document.getElementById('pause').disabled,
}));
check(playing.pause && playing.at > 0.5 && playing.at < 3, 'Play: the position advances',
  JSON.stringify(playing));
check(/ left \(load 1 of 2\)$/.test(playing.text), 'Play: time left and the current load shown', playing.text);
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

// --- Screenshots ------------------------------------------------------------

for (const [name, viewport] of [['web-phone.png', { width: 390, height: 844 }],
  ['web-desktop.png', { width: 1280, height: 900 }]]) {
  await page.setViewportSize(viewport);
  await freshPage();
  await chooseImages([eightK, bars]);
  await page.click('#play');
  await page.waitForTimeout(1200);
  await page.click('#pause');
  await page.screenshot({ path: join(docs, name), fullPage: true });
  console.log(`# screenshot ${join(docs, name)}`);
}

check(pageErrors.length === 0, 'no errors on the page', pageErrors.join('\n'));
await context.close();
rmSync(work, { recursive: true, force: true });

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
