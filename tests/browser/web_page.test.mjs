// The calendar web page in headless Chromium at a phone's size: add a calendar with the code and
// see it listed with its sync state, hostile names shown as text without running anything, the
// zone and week settings, no sideways scrolling.
//   ALMARA_WEB_FIXTURE=build/src/app/web_page_fixture node tests/browser/web_page.test.mjs
// With ALMARA_SCREENSHOT set, also saves a picture of the page there.
import assert from 'node:assert/strict';
import { launch, run, start, tempDir } from './lib/browser.mjs';

const fixture = process.env.ALMARA_WEB_FIXTURE;
if (!fixture) {
  console.log('FAIL: set ALMARA_WEB_FIXTURE to the web_page_fixture program');
  process.exit(1);
}

let page, url, code;
const dialogs = [];

async function add(name, link, withCode = code) {
  await page.fill('#name', name);
  await page.fill('#url', link);
  await page.fill('#code', withCode);
  await Promise.all([page.waitForNavigation(), page.click('text=Add calendar')]);
}
const message = () => page.locator('.msg').first();
const listedNames = () => page.locator('li b').allTextContents();
// A phone browser widens its layout to fit wide content and zooms out, so compare with the
// phone's width itself rather than the (then wider) window.
const PHONE = { width: 390, height: 844 };
async function fitsWidth() {
  const scroll = await page.evaluate(() => Math.max(document.documentElement.scrollWidth,
    document.body.scrollWidth, window.innerWidth));
  assert.ok(scroll <= PHONE.width, `page is ${scroll}px wide on a ${PHONE.width}px screen`);
}

await run([
  ['the page loads on a phone', async () => {
    const m = await start(fixture, [tempDir()], /^listening (\d+) (\d{4})$/);
    url = `http://127.0.0.1:${m[1]}/`;
    code = m[2];
    const context = await launch({ viewport: PHONE, deviceScaleFactor: 2,
      isMobile: true, hasTouch: true });
    page = context.pages()[0] || await context.newPage();
    page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
    await page.goto(url);
    assert.equal(await page.title(), 'Almara calendars');
    assert.deepEqual(await page.locator('li').allTextContents(), ['None yet.']);
    await fitsWidth();
  }],
  ['a wrong code is refused in the error style', async () => {
    await add('Work', 'https://calendar.example/ical/work/basic.ics', code === '1000' ? '1001' : '1000');
    assert.match(await message().textContent(), /^That code doesn't match/);
    assert.equal(await message().getAttribute('class'), 'msg err');
    assert.deepEqual(await page.locator('li').allTextContents(), ['None yet.']);
    assert.equal(await page.inputValue('#url'), 'https://calendar.example/ical/work/basic.ics',
      'the pasted link is kept for another try');
  }],
  ['adding with the code lists the calendar', async () => {
    const link = 'https://calendar.example/ical/private-0123456789abcdef0123456789/basic.ics';
    await add('Work', link);
    assert.equal(await message().textContent(), 'Added Work. The tablet is syncing it now.');
    assert.equal(await message().getAttribute('class'), 'msg');
    assert.deepEqual(await listedNames(), ['Work']);
    assert.equal(await page.locator('li .link').first().textContent(), `${link.slice(0, 40)}…`);
    assert.equal(await page.locator('li .status').first().textContent(), 'Not synced yet',
      'each calendar says what the tablet says of it');
    assert.ok(!(await page.content()).includes('0123456789abcdef0123456789'),
      'the private part of the link is not on the page');
    await fitsWidth();
  }],
  ['hostile names show as text and run nothing', async () => {
    const names = ['<script>window.pwned=1</script>', '"><img src=x onerror=window.pwned=2>',
      "'><svg onload=window.pwned=3>"];
    for (const n of names) await add(n, 'https://calendar.example/x.ics');
    assert.deepEqual(await listedNames(), ['Work', ...names]);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.equal(await page.locator('img, svg, script').count(), 0);
    assert.deepEqual(dialogs, []);
    // The hidden field of each remove form carries the name back whole.
    const hidden = await page.locator('li input[name=name]').evaluateAll((els) => els.map((e) => e.value));
    assert.deepEqual(hidden, ['Work', ...names]);
  }],
  ['long names and links fit a 390 px wide screen', async () => {
    await add('W'.repeat(40), `https://calendar.example/${'x'.repeat(300)}.ics`);
    assert.equal(await message().getAttribute('class'), 'msg');
    await fitsWidth();
    if (process.env.ALMARA_SCREENSHOT) {
      await page.goto(url);
      await page.screenshot({ path: process.env.ALMARA_SCREENSHOT, fullPage: true });
    }
  }],
  ['a zone the program does not carry is refused, keeping what was typed', async () => {
    await page.fill('#timezone', 'Mars/Olympus');
    await page.fill('#settingsCode', code);
    await Promise.all([page.waitForNavigation(), page.click('text=Save settings')]);
    assert.equal(await message().textContent(),
      "There's no time zone called Mars/Olympus. Pick one from the list.");
    assert.equal(await message().getAttribute('class'), 'msg err');
    assert.equal(await page.inputValue('#timezone'), 'Mars/Olympus');
  }],
  ['the zone and the first weekday are set from a phone', async () => {
    assert.equal(await page.inputValue('#weekStart'), 'monday');
    // The zone field suggests the carried zone names, with no script on the page.
    assert.equal(await page.getAttribute('#timezone', 'list'), 'zones');
    const offered = await page.locator('#zones option').evaluateAll((els) => els.map((e) => e.value));
    assert.ok(offered.length > 300 && offered.includes('Europe/Berlin'), `${offered.length} zones`);
    await page.fill('#timezone', 'Europe/Berlin');
    await page.selectOption('#weekStart', 'sunday');
    await page.fill('#settingsCode', code);
    await fitsWidth();
    await Promise.all([page.waitForNavigation(), page.click('text=Save settings')]);
    assert.equal(await message().textContent(),
      'Saved. The tablet shows meetings in Europe/Berlin time, weeks starting on Sunday.');
    assert.equal(await message().getAttribute('class'), 'msg');
    await page.goto(url);
    assert.equal(await page.inputValue('#timezone'), 'Europe/Berlin');
    assert.equal(await page.inputValue('#weekStart'), 'sunday');
    const button = await page.locator('text=Save settings').boundingBox();
    assert.ok(button.x >= 0 && button.x + button.width <= PHONE.width, 'the button is on the screen');
    await fitsWidth();
  }],
  ['removing with the code', async () => {
    const row = page.locator('li', { hasText: 'Work' }).first();
    await row.locator('input[name=code]').fill(code);
    await Promise.all([page.waitForNavigation(), row.locator('button').click()]);
    assert.equal(await message().textContent(), 'Removed Work.');
    assert.ok(!(await listedNames()).includes('Work'));
  }],
]);
