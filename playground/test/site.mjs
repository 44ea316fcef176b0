// What the browser tests share: the built site served from a local port, Debian's Chromium
// driven by playwright-core, and the paths of the build.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const siteDir = path.resolve(process.env.VORN_SITE || 'site');
export const binDir = process.env.VORN_BIN ? path.resolve(process.env.VORN_BIN) : null;

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.css': 'text/css', '.json': 'application/json', '.wasm': 'application/wasm',
};

// Serves the site folder as any static web server would.
export function serve(dir = siteDir) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const file = path.join(dir, path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, ''));
    const target = url.pathname.endsWith('/') ? path.join(file, 'index.html') : file;
    if (!target.startsWith(dir) || !fs.existsSync(target) || fs.statSync(target).isDirectory()) {
      res.writeHead(404).end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(target)] || 'application/octet-stream' });
    fs.createReadStream(target).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((r) => server.close(r)),
  })));
}

export function chromiumPath() {
  for (const p of [process.env.VORN_CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (p && fs.existsSync(p)) return p;
  }
  throw new Error('no Chromium found (tools/deps installs Debian\'s chromium)');
}

// A browser for a test file; --no-sandbox because the tests may run as root.
export async function launch() {
  return chromium.launch({ executablePath: chromiumPath(), args: ['--no-sandbox'] });
}

// A page with the playground loaded and ready, at `fragment`.
export async function openPlayground(browser, url, fragment = '') {
  const page = await browser.newPage({ viewport: { width: 1400, height: 860 } });
  page.setDefaultTimeout(15000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(url + fragment);
  await page.waitForFunction(() => document.body.dataset.ready, null, { timeout: 30000 });
  if (await page.evaluate(() => document.body.dataset.ready) !== 'true') {
    throw new Error('the playground did not start: ' + errors.join('; '));
  }
  return page;
}
