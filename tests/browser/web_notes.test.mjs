// The calendar page's shared notes in headless Chromium at a phone's size: the code opens the
// list, the meeting's picture loads, and its PDF link gives a PDF.
//   ALMARA_NOTES_FIXTURE=build/src/app/web_notes_fixture node tests/browser/web_notes.test.mjs
// With ALMARA_SCREENSHOT set, also saves a picture of the list there.
import assert from 'node:assert/strict';
import { launch, run, start, tempDir } from './lib/browser.mjs';

const fixture = process.env.ALMARA_NOTES_FIXTURE;
if (!fixture) {
  console.log('FAIL: set ALMARA_NOTES_FIXTURE to the web_notes_fixture program');
  process.exit(1);
}

const PHONE = { width: 390, height: 844 };
let page, base, code;

await run([
  ['the notes ask for the code first', async () => {
    const m = await start(fixture, [tempDir()], /^listening (\d+) (\d{4})$/);
    base = `http://127.0.0.1:${m[1]}`;
    code = m[2];
    const context = await launch({ viewport: PHONE, deviceScaleFactor: 2,
      isMobile: true, hasTouch: true });
    page = context.pages()[0] || await context.newPage();
    await page.goto(`${base}/notes`);
    assert.equal(await page.title(), 'Almara notes');
    assert.equal(await page.locator('section').count(), 0);
    const picture = await page.request.get(`${base}/notes/picture?d=2000-01-01`);
    assert.equal(picture.status(), 403, 'nothing without a session');
  }],
  ['the code opens the list, newest first', async () => {
    await page.fill('#code', code);
    await Promise.all([page.waitForNavigation(), page.click('text=Show notes')]);
    assert.equal(new URL(page.url()).pathname, '/notes');
    assert.deepEqual(await page.locator('section h2').allTextContents(), ['Budget review', 'Notes']);
    const scroll = await page.evaluate(() => Math.max(document.documentElement.scrollWidth,
      document.body.scrollWidth, window.innerWidth));
    assert.ok(scroll <= PHONE.width, `page is ${scroll}px wide on a ${PHONE.width}px screen`);
  }],
  ['the meeting\'s picture loads at the phone\'s resolution', async () => {
    const img = page.locator('section', { hasText: 'Budget review' }).locator('img');
    await img.scrollIntoViewIfNeeded();
    await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, await img.elementHandle());
    assert.equal(await img.evaluate((el) => el.naturalWidth), 780);
    const box = await img.boundingBox();
    assert.ok(box.width <= PHONE.width, `picture is ${box.width}px wide`);
    if (process.env.ALMARA_SCREENSHOT) {
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: process.env.ALMARA_SCREENSHOT, fullPage: true });
    }
  }],
  ['its PDF link gives a PDF', async () => {
    const href = await page.locator('section', { hasText: 'Budget review' })
      .locator('a', { hasText: 'PDF' }).getAttribute('href');
    const res = await page.request.get(new URL(href, base).toString());
    assert.equal(res.status(), 200);
    assert.equal(res.headers()['content-type'], 'application/pdf');
    assert.equal((await res.body()).subarray(0, 5).toString(), '%PDF-');
  }],
]);
