// Shared pieces of the browser tests: Debian's Chromium started headless through playwright-core
// with a fresh profile and no background networking, helper processes that announce themselves
// on standard output, and a small check runner that ends with a "N passed, N failed" line.
//
// A test exits with status 77 (CTest's SKIP_RETURN_CODE) only when Chromium cannot start.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const SKIP = 77;
export const CHROMIUM = process.env.ALMARA_CHROMIUM || '/usr/bin/chromium';

// Chromium must not reach anything but the pages under test.
const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const cleanups = [];
export function onCleanup(fn) { cleanups.push(fn); }
export async function cleanup() {
  while (cleanups.length) {
    try { await cleanups.pop()(); } catch { /* best effort */ }
  }
}

// A browser context with a fresh profile, closed and removed at cleanup. `options` go to
// playwright's launchPersistentContext (viewport, deviceScaleFactor, ...).
export async function launch(options = {}) {
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch (e) {
    throw new Error(`playwright-core is not installed (run scripts/setup): ${e.message}`);
  }
  const profile = mkdtempSync(join(tmpdir(), 'almara-chromium-'));
  onCleanup(() => rmSync(profile, { recursive: true, force: true }));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM, headless: true, args: ARGS, timeout: 60000, ...options,
    });
  } catch (e) {
    console.log(`SKIP: Chromium cannot start (${CHROMIUM}): ${e.message.split('\n')[0]}`);
    await cleanup();
    process.exit(SKIP);
  }
  onCleanup(() => context.close());
  return context;
}

// Starts `cmd` with `args` and waits (up to `timeoutMs`) for a line of its standard output that
// matches `ready`; returns the match. The process gets its standard input closed at cleanup,
// then a SIGTERM if it is still there.
export function start(cmd, args, ready, { env = process.env, timeoutMs = 20000 } = {}) {
  const child = spawn(cmd, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  onCleanup(() => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const t = setTimeout(() => child.kill('SIGTERM'), 3000);
    child.once('exit', () => { clearTimeout(t); resolve(); });
    child.stdin.end();
  }));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${cmd} did not get ready`)), timeoutMs);
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`${cmd} exited with ${code} before it was ready`)));
    createInterface({ input: child.stdout }).on('line', (line) => {
      const m = line.match(ready);
      if (m) { clearTimeout(timer); resolve(m); }
    });
  });
}

// A folder removed at cleanup.
export function tempDir(prefix = 'almara-test-') {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  onCleanup(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Runs named async checks in order, reports each, cleans up and exits with the outcome.
export async function run(checks) {
  let passed = 0, failed = 0;
  for (const [name, fn] of checks) {
    try {
      await fn();
      passed++;
      console.log(`ok   ${name}`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}\n     ${e.stack || e}`);
    }
  }
  await cleanup();
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}
