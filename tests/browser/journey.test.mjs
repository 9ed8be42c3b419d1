// The whole journey as a person takes it, in headless Chromium through the shim simulator's page:
// the home screen appears; a calendar is linked through the program's own page with the code read
// off the notebook screen; the sync shows its meeting; a meeting is typed on the on-screen keys;
// the notebook is built into the library folder; ink written on that day's page shows in the
// home screen's notes panel. Every step leaves a screenshot in the folder printed at the start.
//
//   ALMARA_BIN=... SHIM_SIM=... SCREEN_TEXT=... node tests/browser/journey.test.mjs
// ALMARA_SHOTS names the screenshot folder (default: a new temporary folder, kept).
// The simulator's socket is one of its own (ALMARA_QTFB_SOCKET), so runs of two checkouts never meet.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync, chmodSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, onCleanup, run, tempDir } from './lib/browser.mjs';

const { ALMARA_BIN, SHIM_SIM, SCREEN_TEXT } = process.env;
if (!ALMARA_BIN || !SHIM_SIM || !SCREEN_TEXT) {
  console.log('FAIL: set ALMARA_BIN, SHIM_SIM and SCREEN_TEXT');
  process.exit(1);
}
const shots = process.env.ALMARA_SHOTS || mkdtempSync(join(tmpdir(), 'almara-journey-'));
mkdirSync(shots, { recursive: true });
console.log(`screenshots in ${shots}`);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, fn, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}
function freePort() {
  return new Promise((resolve) => {
    const s = createNetServer();
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// A lines file (version 6) with one pen line per entry of `strokes`, each a list of [x from the
// page's centre, y] points in page pixels, laid out as the tablet writes it.
function linesFile(strokes) {
  return Buffer.concat([Buffer.from('reMarkable .lines file, version=6' + ' '.repeat(10)),
    ...strokes.map(lineBlock)]);
}
function lineBlock(pts) {
  const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v); return b; };
  const f64 = (v) => { const b = Buffer.alloc(8); b.writeDoubleLE(v); return b; };
  const varuint = (v) => { const out = []; do { let b = v & 0x7f; v >>>= 7; if (v) b |= 0x80; out.push(b); } while (v); return Buffer.from(out); };
  const tag = (i, t) => varuint(i << 4 | t);
  const id = (i, v) => Buffer.concat([tag(i, 0xf), Buffer.from([0]), varuint(v)]);
  const sub = (i, c) => Buffer.concat([tag(i, 0xc), u32(c.length), c]);
  const points = Buffer.concat(pts.map(([x, y]) => {
    const b = Buffer.alloc(14);
    b.writeFloatLE(x, 0); b.writeFloatLE(y, 4); b.writeUInt16LE(7, 8); b.writeUInt16LE(12, 10);
    b.writeUInt8(9, 12); b.writeUInt8(150, 13);
    return b;
  }));
  const value = Buffer.concat([Buffer.from([3]), tag(1, 4), u32(2), tag(2, 4), u32(0), tag(3, 8),
    f64(2), tag(4, 8), f64(0), sub(5, points)]);
  const payload = Buffer.concat([id(1, 1), id(2, 17), id(3, 0), id(4, 0), tag(5, 4), u32(0), sub(6, value)]);
  return Buffer.concat([u32(payload.length), Buffer.from([0, 1, 2, 5]), payload]);
}

// The on-screen keyboard's keys, by the index each key's tap carries.
const KEYS = [...'1234567890qwertyuiopasdfghjkl\'', 'Shift', ...'zxcvbnm', 'Delete', ',', '-', 'space', '.', ':', 'Done'];

const work = tempDir('almara-journey-data-');
const data = join(work, 'data'), library = join(work, 'library'), bin = join(work, 'bin');
const hitsFile = join(work, 'hits'), restartLog = join(work, 'systemctl.log');
const today = new Date();
const ymd = today.toISOString().slice(0, 10).replaceAll('-', '');
const year = today.getUTCFullYear();

let sim, page, simURL, webURL, feedURL, code;
let nameShot = 0;
async function shot(name) {
  nameShot++;
  // The panel as the simulator's page shows it (half size), without the page around it.
  await page.locator('#screen').screenshot({ path: join(shots, `${String(nameShot).padStart(2, '0')}-${name}.png`) });
}
async function simState() { return (await fetch(`${simURL}state`)).json(); }
function hits() {
  if (!existsSync(hitsFile)) return [];
  return readFileSync(hitsFile, 'utf8').trim().split('\n').filter(Boolean).map((l) => {
    const [action, arg, x0, y0, x1, y1] = l.split(' ');
    return { action, arg: +arg, x0: +x0, y0: +y0, x1: +x1, y1: +y1 };
  });
}
const findHit = (action, arg) => hits().find((h) => h.action === action && (arg === undefined || h.arg === arg));
// Clicks the middle of the control registered for `action` on the simulator's picture, as a
// person clicks a button, and waits for the screen to change.
async function tap(action, arg) {
  const h = await until(`a control for ${action}`, () => findHit(action, arg));
  // The page's picture has no size until its first frame has loaded (slow under the sanitizers):
  // a click before that lands beside the panel.
  await page.waitForFunction(() => {
    const i = document.getElementById('screen');
    return i.complete && i.naturalWidth > 0;
  }, null, { timeout: 30000 });
  const { updates } = await simState();
  const box = await page.locator('#screen').boundingBox();
  const st = await simState();
  const x = box.x + ((h.x0 + h.x1) / 2) * box.width / st.width;
  const y = box.y + ((h.y0 + h.y1) / 2) * box.height / st.height;
  await page.mouse.click(x, y);
  await until(`the screen after ${action}`, async () => (await simState()).updates > updates, 30000);
  await sleep(300);  // the picture on the page follows the update
}
async function screenPNG() {
  const file = join(work, 'screen.png');
  writeFileSync(file, Buffer.from(await (await fetch(`${simURL}screen.png`)).arrayBuffer()));
  return file;
}
async function shows(text, x, y, size, bold, rgb) {
  const file = await screenPNG();
  try {
    execFileSync(SCREEN_TEXT, ['shows', file, text, `${x}`, `${y}`, `${size}`, bold ? 'bold' : 'regular', rgb]);
    return true;
  } catch { return false; }
}

await run([
  ['the home screen appears', async () => {
    mkdirSync(data, { recursive: true });
    mkdirSync(library, { recursive: true });
    mkdirSync(bin, { recursive: true });
    writeFileSync(join(data, 'config.json'), '{"timezone": "UTC", "weekStart": "monday", "calendars": []}');
    writeFileSync(join(bin, 'systemctl'), `#!/bin/sh\necho "$@" >> '${restartLog}'\n`);
    chmodSync(join(bin, 'systemctl'), 0o755);

    const feed = createServer((req, res) => {
      res.setHeader('Content-Type', 'text/calendar');
      res.end(`BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:j-1\r\nSUMMARY:Planning\r\nDTSTART:${ymd}T100000Z\r\nDTEND:${ymd}T110000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n`);
    });
    await new Promise((r) => feed.listen(0, '127.0.0.1', r));
    onCleanup(() => new Promise((r) => feed.close(r)));
    feedURL = `http://127.0.0.1:${feed.address().port}/work.ics`;

    const simPort = await freePort(), webPort = await freePort();
    simURL = `http://127.0.0.1:${simPort}/`;
    webURL = `http://127.0.0.1:${webPort}/`;
    const socket = join(work, 'qtfb.sock');
    sim = spawn(SHIM_SIM, ['-port', `${simPort}`, '-socket', socket], { stdio: 'inherit' });
    onCleanup(() => { sim.kill('SIGTERM'); return sleep(200); });
    await until('the simulator', async () => { try { return await simState(); } catch { return false; } });
    const almara = spawn(ALMARA_BIN, ['-data', data], {
      stdio: 'inherit',
      env: { ...process.env, ALMARA_QTFB_SOCKET: socket, ALMARA_WEB_ADDR: `127.0.0.1:${webPort}`, ALMARA_LIBDIR: library,
        ALMARA_HITS: hitsFile, PATH: `${bin}:${process.env.PATH}` },
    });
    onCleanup(() => { almara.kill('SIGTERM'); return sleep(200); });

    const context = await launch({ viewport: { width: 810, height: 1120 } });
    page = context.pages()[0] || await context.newPage();
    await page.goto(simURL);
    await until('the first frame', async () => (await simState()).updates >= 1 && findHit('notebook'));
    await sleep(500);
    await shot('home');
  }],
  ['a calendar is linked on the program\'s page with the code off the notebook screen', async () => {
    await tap('notebook');
    await shot('notebook-screen');
    // Under an empty list the linking box's third line ends with the code.
    code = execFileSync(SCREEN_TEXT, ['code', await screenPNG(), `${410 + 40 + 14 + 56 * 3}`]).toString().trim();
    assert.match(code, /^\d{4}$/);
    const phone = await page.context().newPage();
    await phone.setViewportSize({ width: 390, height: 844 });
    await phone.goto(webURL);
    await phone.fill('#name', 'Work');
    await phone.fill('#url', feedURL);
    await phone.fill('#code', code);
    await Promise.all([phone.waitForNavigation(), phone.click('text=Add calendar')]);
    assert.equal(await phone.locator('.msg').first().textContent(), 'Added Work. The tablet is syncing it now.');
    await phone.screenshot({ path: join(shots, '03-phone-page.png'), fullPage: true });
    nameShot++;
    await phone.close();
  }],
  ['the sync shows the meeting', async () => {
    await until('the calendar\'s status line', () => shows('1 events · synced just now', 60, 474 + 52, 38, false, '0,40,155'));
    await shot('synced');
    await tap('back');
    assert.ok(findHit('open', 0), 'the home screen lists the day\'s meeting');
    await shot('home-with-meeting');
  }],
  ['a meeting is typed on the on-screen keys', async () => {
    await tap('add');
    for (const ch of 'retro') await tap('key', KEYS.indexOf(ch));
    await shot('editor');
    await tap('save');
    await until('the home screen', () => findHit('notebook'));
    assert.ok(findHit('open', 1), 'two meetings today');
    await shot('saved');
  }],
  ['the notebook is built into the library folder', async () => {
    await tap('notebook');
    await tap('nbBuild');
    await tap('nbGo');
    await until('the restart', () => existsSync(restartLog) && readFileSync(restartLog, 'utf8'), 60000);
    assert.equal(readFileSync(restartLog, 'utf8'), 'restart xochitl\n');
    const files = readdirSync(library).sort();
    assert.equal(files.length, 3, files.join(' '));
    assert.ok(files.some((f) => f.endsWith('.pdf')) && files.some((f) => f.endsWith('.metadata')));
    await shot('built');
  }],
  ['ink on today\'s page shows in the home screen\'s notes panel', async () => {
    const uuid = readdirSync(library).find((f) => f.endsWith('.pdf')).slice(0, 36);
    // The tablet lists the document's pages once it has opened it; every page keeps its place.
    const days = (Date.UTC(year + 1, 0, 1) - Date.UTC(year, 0, 1)) / 86400000;
    const pages = Array.from({ length: 13 + 2 * days }, (_, i) => `p${i}`);
    writeFileSync(join(library, `${uuid}.content`), JSON.stringify({ fileType: 'pdf', pages }));
    const dayIndex = (Date.UTC(year, today.getUTCMonth(), today.getUTCDate()) - Date.UTC(year, 0, 1)) / 86400000;
    mkdirSync(join(library, uuid), { recursive: true });
    // Three lines of "words": short wavy strokes, as joined-up writing looks from afar.
    const strokes = [];
    for (let line = 0; line < 3; line++) {
      for (let word = 0; word < 4; word++) {
        const pts = [], x0 = -600 + word * 160 + (line % 2) * 40, y0 = 700 + line * 110;
        const n = 20 + ((word * 7 + line * 3) % 4) * 8;
        for (let i = 0; i <= n; i++) pts.push([x0 + i * 3.5, y0 + 22 * Math.sin(i * 0.9) - (i % 9 === 4 ? 30 : 0)]);
        strokes.push(pts);
      }
    }
    writeFileSync(join(library, uuid, `p${13 + 2 * dayIndex}.rm`), linesFile(strokes));
    await tap('back');
    const drawing = await until('the ink in the notes panel',
      () => hits().find((h) => h.action === 'page' && h.y1 - h.y0 > 200));
    assert.ok(drawing);
    await shot('notes-panel');
    await tap('page', 0);
    assert.ok(findHit('pageMeet'), 'the day page screen');
    await shot('day-page');
  }],
]);
