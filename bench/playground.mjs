// The playground's speed in Chromium: how long the page takes to load until it is ready
// (the script shown and checked) and until it is highlighted, from the start of the
// navigation (a fresh browser context each time, so nothing is cached), and how long a
// re-check takes after a one-character edit of a 100 KB script (from bench/gen.py), from
// the edit to the diagnostics, the listings and the module shown. Also prints the sizes of
// what is served.
//
//   tools/playground && node bench/playground.mjs [--site build/playground/site] [--kb 100]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { launch, serve } from '../playground/test/site.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : fallback;
};
const site = path.resolve(arg('--site', path.join(here, '../build/playground/site')));
const kb = Number(arg('--kb', 100));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

let total = 0;
let totalGz = 0;
for (const f of fs.readdirSync(site).sort()) {
  const bytes = fs.readFileSync(path.join(site, f));
  const gz = zlib.gzipSync(bytes, { level: 9 }).length;
  total += bytes.length;
  totalGz += gz;
  console.log(`${f.padEnd(22)} ${(bytes.length / 1024).toFixed(0).padStart(6)} KB  ${(gz / 1024).toFixed(0).padStart(5)} KB gzipped`);
}
console.log(`${'the site'.padEnd(22)} ${(total / 1024).toFixed(0).padStart(6)} KB  ${(totalGz / 1024).toFixed(0).padStart(5)} KB gzipped`);

const server = await serve(site);
const browser = await launch();
const loads = [];
const coloured = [];
for (let i = 0; i < 7; i++) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  loads.push(await page.evaluate(() => Number(document.body.dataset.readyAt)));
  await page.waitForFunction(() => document.body.dataset.highlighted === 'true');
  coloured.push(await page.evaluate(() => Number(document.body.dataset.highlightedAt)));
  await context.close();
}
console.log(`navigation to ready (script shown and checked): median ${median(loads)} ms, fastest ${Math.min(...loads)} ms; ` +
  `to highlighted: median ${median(coloured)} ms (${loads.length} fresh loads)`);

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-pg-bench-'));
spawnSync('python3', [path.join(here, 'gen.py'), '--out', tmp, '--sizes', String(kb / 1024)], { stdio: 'ignore' });
const src = fs.readdirSync(tmp).find((f) => f.endsWith('.src'));
const text = new TextDecoder('shift_jis').decode(fs.readFileSync(path.join(tmp, src)));
fs.rmSync(tmp, { recursive: true });
const page = await browser.newPage();
await page.goto(server.url);
await page.waitForFunction(() => document.body.dataset.ready === 'true');
const times = await page.evaluate(async (script) => {
  const { script: view, checks } = window.playground;
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: script } });
  const settled = async (n) => { while (checks() < n) await new Promise((r) => setTimeout(r, 0)); };
  await settled(checks() + 1);
  const at = view.state.doc.line(Math.floor(view.state.doc.lines / 2)).from;
  const out = [];
  for (let i = 0; i < 60; i++) {
    const before = checks();
    const start = performance.now();
    view.dispatch(i % 2 ? { changes: { from: at, to: at + 1 } } : { changes: { from: at, insert: ' ' } });
    await settled(before + 1);
    out.push(performance.now() - start);
  }
  return out;
}, text);
console.log(`${src}: ${(text.length / 1024).toFixed(0)} KB, ${text.split('\n').length} lines; ` +
  `edit to re-check shown: median ${median(times).toFixed(1)} ms, slowest ${Math.max(...times).toFixed(1)} ms (${times.length} edits)`);
await browser.close();
await server.close();
