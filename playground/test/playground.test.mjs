// The playground in a real browser (Debian's Chromium, driven by playwright-core): typing,
// diagnostics, completion, the listings against the compiler's own, playing, shared links,
// and the page's compiler against vorn_d byte for byte. Screenshots for the docs are taken
// on the way (into VORN_SCREENSHOTS, else next to the site).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { binDir, launch, openPlayground, serve, siteDir } from './site.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const shots = path.resolve(process.env.VORN_SCREENSHOTS || path.join(siteDir, '..', 'screenshots'));
const examplesBltin = fs.readFileSync(path.join(root, 'examples/bltin.def'));

let server;
let browser;
before(async () => {
  assert.ok(binDir, 'VORN_BIN names the folder of vorn_d');
  server = await serve();
  browser = await launch();
  fs.mkdirSync(shots, { recursive: true });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Calls fn with a fresh folder holding `files`, and removes the folder after.
function inFolder(files, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-pg-'));
  try {
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
    return fn(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Runs the real compiler in a fresh folder holding `files`; what it wrote and said.
function runCompiler(files, args, argv0 = 'vorn_d') {
  return inFolder(files, (dir) => {
    const r = spawnSync(path.join(binDir, argv0), args, { cwd: dir, argv0 });
    const src = args[args.length - 1];
    const base = path.join(dir, src.replace(/\.[^./]*$/, ''));
    const read = (ext) => (fs.existsSync(base + ext) ? fs.readFileSync(base + ext) : null);
    return { status: r.status, stderr: r.stderr, module: read('.bin'), code: read('.lsd'), tree: read('.lst') };
  });
}

// Replaces the script in the page's editor by typing it, as a writer would.
async function typeScript(page, text) {
  await page.fill('#name', 'script.src');
  await page.click('#script-editor .cm-content');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  // New lines keep the indentation of the line before, so lines are typed without theirs.
  await page.keyboard.type(text.split('\n').map((l) => l.trimStart()).join('\n'));
  await settled(page);
}

// Waits until the page has checked the script as it now stands: a check follows each
// keystroke, so the one on show can still be of a text typed halfway.
const settled = (page) => page.waitForFunction(() =>
  window.playground.checkedScript() === window.playground.script.state.doc.toString());

const scriptText = (page) => page.evaluate(() => window.playground.script.state.doc.toString());
const problems = (page) => page.$$eval('#problems li', (li) => li.map((l) => l.textContent));
const openTab = (page, tab) => page.click(`[data-tab="${tab}"]`);

describe('editing', () => {
  test('a clash lists where the name was first defined, and the note takes the cursor there', async () => {
    const page = await openPlayground(browser, server.url);
    await typeScript(page, 'main() {\nprintln("a");\n}\nmain() {\n}\n');
    assert.deepEqual(await problems(page), ['script.src:4:1: error: duplicate declaration "main"',
      'script.src:1:1: note: "main" is first defined here']);
    await page.click('#problems li.note');
    assert.equal(await page.evaluate(() => window.playground.script.state.selection.main.head), 0);
  });

  test('every syntax error is listed, each where the missing token goes, with what was expected', async () => {
    const page = await openPlayground(browser, server.url);
    await typeScript(page, 'main() {\nprintln("Hello")\nwait(30;\nfarewell();\n}\nfarewell() {\nif (1 println("Bye");\n}\n');
    assert.deepEqual(await problems(page), [
      'script.src:2:17: error: syntax error "wait": expected \';\' after the statement',
      'script.src:3:8: error: syntax error ";": expected \')\'',
      'script.src:7:6: error: syntax error "println": expected \')\'']);
    await page.close();
  });

  test('an error shows at its line as it is typed, and the fixed script gets the compiler\'s listing', async () => {
    const page = await openPlayground(browser, server.url);
    await typeScript(page, 'main() {\nprintln("Hello{nl}");\nwait(30, 1);\n}\n');
    assert.deepEqual(await problems(page), ['script.src:3:1: error: too many arguments']);
    // The editor marks it where it stands: on the third line.
    const marked = await page.$$eval('#script-editor .cm-line', (lines) =>
      lines.map((l, i) => (l.querySelector('.cm-lintRange-error') ? i + 1 : 0)).filter(Boolean));
    assert.deepEqual(marked, [3]);
    await page.screenshot({ path: path.join(shots, 'playground-error.png') });

    // Fix it: remove ", 1".
    await page.click('#script-editor .cm-line >> nth=2');
    await page.keyboard.press('End');
    for (let i = 0; i < 2; i++) await page.keyboard.press('ArrowLeft');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Backspace');
    await settled(page);
    assert.deepEqual(await problems(page), []);
    const script = await scriptText(page);
    assert.equal(script, 'main() {\nprintln("Hello{nl}");\nwait(30);\n}\n');

    await openTab(page, 'code');
    const real = runCompiler({ 'script.src': script, 'bltin.def': examplesBltin }, ['-d', '-t', 'script.src']);
    assert.equal(real.status, 0);
    assert.equal(await page.textContent('#code'), real.code.toString('latin1'));
    await openTab(page, 'tree');
    assert.equal(await page.textContent('#tree'), real.tree.toString('latin1'));
    await page.close();
  });

  test('the module pane, vornkit dump\'s view and the download follow the option toggles', async () => {
    const page = await openPlayground(browser, server.url, '#example=menu');
    await page.check('#opt-b');
    await page.check('#opt-e');
    await openTab(page, 'module');
    await page.waitForFunction(() => window.playground.check()?.build?.header?.flags === 5);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.equal(download.suggestedFilename(), 'menu.bin');
    const saved = fs.readFileSync(await download.path());

    const files = { 'menu.src': fs.readFileSync(path.join(root, 'examples/menu.src')), 'bltin.def': examplesBltin };
    const real = runCompiler(files, ['-b', '-e', 'menu.src']);
    assert.equal(real.status, 0);
    assert.ok(saved.equals(real.module), 'the downloaded module is vorn_d -b -e\'s');
    const hexLines = (await page.textContent('#hex')).split('\n');
    assert.equal(hexLines.length, Math.ceil(real.module.length / 16));
    assert.equal(hexLines[0].slice(10, 57).replace(/ /g, ''), real.module.subarray(0, 16).toString('hex'));
    const fields = Object.fromEntries(await page.$$eval('#header-fields tr', (rows) =>
      rows.map((r) => [r.cells[0].textContent, r.cells[1].textContent])));
    assert.equal(fields.flags, '0x05 (big-endian, encoded)');
    // vornkit dump of the module vorn_d wrote, in the folder it wrote it to: its view is
    // the Dump pane, and its reading of the header the header pane's.
    const [dump, json] = inFolder({ 'menu.bin': real.module, 'bltin.def': examplesBltin }, (dir) => {
      const vornkit = (...args) => spawnSync(path.join(binDir, 'vornkit'), ['dump', '--bltin', 'bltin.def', ...args, 'menu.bin'], { cwd: dir });
      return [vornkit(), JSON.parse(vornkit('--json').stdout)];
    });
    assert.equal(dump.status, 0, dump.stderr.toString());
    await openTab(page, 'dump');
    assert.equal(fields['CRC-32'], '0x' + json.crc.stored.toString(16).padStart(8, '0'));
    assert.equal(fields['main entry'], String(json.mainEntry));
    assert.equal(await page.textContent('#dump'), dump.stdout.toString());
    await page.close();
  });

  test('a bltin.def the compiler refuses is an error at its place in bltin.def, and nothing is built', async () => {
    const page = await openPlayground(browser, server.url, '#example=menu');
    await page.click('#bltin-box summary');
    await page.click('#bltin-editor .cm-line >> nth=1');
    await page.keyboard.press('End');
    await page.keyboard.type('x');  // set_param vvx
    await page.waitForFunction(() => document.getElementById('problems').textContent.includes('bltin.def:'));
    const real = runCompiler({ 'menu.src': fs.readFileSync(path.join(root, 'examples/menu.src')),
      'bltin.def': await page.evaluate(() => window.playground.bltin.state.doc.toString()) }, ['menu.src']);
    assert.equal(real.status, 1);
    const list = await problems(page);
    assert.match(list[0], /^bltin\.def:2:\d+: error: illegal parameter type/);
    assert.match(real.stderr.toString(), /^menu\.src: illegal parameter type/);
    assert.match(list[1], /^menu\.src:1:1: error: the built-in functions are unknown/);
    assert.ok(await page.isDisabled('#download'));
    await page.close();
  });

  test('a script is coloured by the editor package\'s grammar', async () => {
    const page = await openPlayground(browser, server.url);
    await typeScript(page, 'main() {\nprintln("Hi{nl}\\"", 0x1F); goto x;\n}\n');
    await page.waitForFunction(() => document.body.dataset.highlighted === 'true');
    // The colour of the token spelled `text`, once the editor has coloured it.
    const colour = async (text) => (await page.waitForFunction((t) => {
      const spans = [...document.querySelectorAll('#script-editor .cm-line span')]
        .filter((s) => s.textContent === t && !s.children.length);
      return spans.length && spans.map((s) => getComputedStyle(s).color);
    }, text)).jsonValue();
    // keyword.other.print, a tag's name inside a string, an escape, a hex number, a jump's label.
    assert.deepEqual(await colour('println'), ['rgb(215, 58, 73)']);
    assert.deepEqual(await colour('nl'), ['rgb(111, 66, 193)']);
    assert.deepEqual(await colour('\\"'), ['rgb(227, 98, 9)']);
    assert.deepEqual(await colour('0x1F'), ['rgb(0, 92, 197)']);
    assert.deepEqual(await colour('x'), ['rgb(227, 98, 9)']);
    await page.close();
  });

  test('completion offers the built-ins of bltin.def and, in a string, the tags', async () => {
    const page = await openPlayground(browser, server.url);
    await typeScript(page, 'main() {\nflag');
    await page.keyboard.press('Control+Space');
    await page.waitForSelector('.cm-tooltip-autocomplete');
    const labels = () => page.$$eval('.cm-completionLabel', (l) => l.map((e) => e.textContent));
    assert.deepEqual((await labels()).filter((l) => l.startsWith('flag')).sort(), ['flag_get', 'flag_set']);
    await page.keyboard.press('Escape');
    await page.keyboard.type('_get(1);\nprint("a{');
    await page.waitForSelector('.cm-tooltip-autocomplete');
    assert.ok((await labels()).includes('nl'), 'the tag nl is offered after {');
    await page.close();
  });

  test('a character Shift_JIS cannot hold is an error; double-byte text compiles to vorn_d\'s bytes', async () => {
    const page = await openPlayground(browser, server.url);
    await typeScript(page, 'main() {\nprintln("灯台守は顔を上げた。{nl}");\n}\n');
    assert.ok(await page.evaluate(() => window.playground.check().build?.ok));
    const sjis = spawnSync('iconv', ['-f', 'UTF-8', '-t', 'CP932'], { input: await scriptText(page) }).stdout;
    const real = runCompiler({ 'script.src': sjis, 'bltin.def': examplesBltin }, ['script.src']);
    assert.equal(real.status, 0);
    assert.equal(await page.evaluate(() => window.playground.check().build.module), real.module.toString('hex'));

    await page.keyboard.type('x() { println("🌊"); }\n');
    await settled(page);
    assert.deepEqual(await problems(page), ['script.src:4:16: error: "🌊" (U+1F30A) has no form in Shift_JIS',
      'script.src:4:1: warning: function "x" is never called']);
    assert.ok(await page.isDisabled('#download'), 'no module to download');
    await page.close();
  });
});

describe('the project\'s settings', () => {
  const harbor = path.join(root, 'examples/harbor');

  // Types `text` as the whole of the vorn.toml pane.
  async function typeSettings(page, text) {
    if (!(await page.$('#settings-box[open]'))) await page.click('#settings-box summary');
    await page.click('#settings-editor .cm-content');
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Delete');
    if (text) await page.keyboard.type(text);
    await page.waitForFunction(() => window.playground.checkedSettings() === window.playground.settings.state.doc.toString());
  }

  // What the Save script button downloads.
  async function saved(page) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
    return fs.readFileSync(await download.path());
  }

  test('a setting the tools refuse is an error at its place in vorn.toml, as vornkit check says it', async () => {
    const page = await openPlayground(browser, server.url, '#example=scene');
    const bad = '[scripts]\nencoding = "latin1"\n';
    await typeSettings(page, bad);
    const real = inFolder({ 'vorn.toml': bad, 'scene.src': fs.readFileSync(path.join(root, 'examples/scene.src')),
      'bltin.def': examplesBltin }, (dir) => spawnSync(path.join(binDir, 'vornkit'), ['check', 'scene.src'], { cwd: dir }));
    assert.notEqual(real.status, 0);
    const line = real.stderr.toString().trim() || real.stdout.toString().trim();
    assert.equal(line, 'vorn.toml:2:12: scripts.encoding: must be "utf-8" or "shift_jis"');
    assert.equal(await page.textContent('#command-line'), line);
    assert.equal((await problems(page))[0], 'vorn.toml:2:12: error: scripts.encoding: must be "utf-8" or "shift_jis"');
    assert.ok(await page.isDisabled('#download'), 'nothing is built');
    await page.click('#problems li');
    assert.equal(await page.evaluate(() => window.playground.settings.state.selection.main.head), '[scripts]\n'.length + 11);

    await typeSettings(page, '[scripts]\nencoding = "utf-8"\n');
    assert.deepEqual(await problems(page), []);
    assert.ok(!(await page.isDisabled('#download')));
    await page.close();
  });

  test('Save and Open read and write script files in the encoding vorn.toml names', async () => {
    const page = await openPlayground(browser, server.url, '#example=harbor.opening');
    const file = fs.readFileSync(path.join(harbor, 'opening.src'));
    assert.match(await page.evaluate(() => window.playground.settings.state.doc.toString()), /encoding = "utf-8"/);
    assert.ok(await page.isVisible('#settings-editor'), 'a project with settings shows them');
    assert.deepEqual(await problems(page), []);
    assert.deepEqual(await saved(page), file);

    // The same scene saved by a Shift_JIS project is what vornkit convert makes of the file.
    await typeSettings(page, '');
    const converted = inFolder({ 'opening.src': file }, (dir) => {
      const r = spawnSync(path.join(binDir, 'vornkit'), ['convert', '--to', 'shift_jis', 'opening.src'], { cwd: dir });
      assert.equal(r.status, 0, r.stderr.toString());
      return fs.readFileSync(path.join(dir, 'opening.src'));
    });
    assert.deepEqual(await saved(page), converted);

    // A UTF-8 file is not opened as Shift_JIS, where it would be mojibake: the first
    // character beyond ASCII is named, and the page keeps what it holds.
    await typeScript(page, 'main() {\n}\n');
    await page.setInputFiles('#open', path.join(harbor, 'opening.src'));
    await page.waitForFunction(() => document.getElementById('command-line').textContent.startsWith('opening.src:'));
    assert.equal(await page.textContent('#command-line'), 'opening.src:1:4: the file is saved as UTF-8, not as Shift_JIS');
    assert.equal(await scriptText(page), 'main() {\n}\n');

    // Read as UTF-8, it is the file's own text and compiles to what vorn_d makes of it converted.
    await typeSettings(page, '[scripts]\nencoding = "utf-8"\n');
    await page.setInputFiles('#open', path.join(harbor, 'opening.src'));
    await page.waitForFunction((t) => window.playground.script.state.doc.toString() === t, file.toString('utf8'));
    await settled(page);
    assert.deepEqual(await problems(page), []);
    const real = runCompiler({ 'opening.src': converted, 'bltin.def': fs.readFileSync(path.join(harbor, 'bltin.def')) },
      ['opening.src']);
    assert.equal(real.status, 0, real.stderr.toString());
    assert.equal(await page.evaluate(() => window.playground.check().build.module), real.module.toString('hex'));

    // A character Shift_JIS lacks cannot be saved as Shift_JIS: the place and the character, nothing saved.
    await typeSettings(page, '');
    await page.click('#script-editor .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('x() { println("🌊"); }\n');
    await settled(page);
    let downloads = 0;
    page.on('download', () => downloads++);
    await page.click('#save');
    assert.match(await page.textContent('#command-line'), /^opening\.src:\d+:16: "🌊" \(U\+1F30A\) has no form in Shift_JIS$/);
    assert.equal(downloads, 0);
    await page.close();
  });
});

describe('playing', () => {
  // An example played from the start, its text shown at once.
  async function play(example) {
    const page = await openPlayground(browser, server.url, '#example=' + example);
    await openTab(page, 'play');
    await page.uncheck('#typewriter');
    await page.click('#play');
    return page;
  }

  test('an example plays to its end: a menu of buttons, a value, the ending', async () => {
    const page = await play('menu');
    await page.waitForSelector('.play-choice');
    assert.deepEqual(await page.$$eval('.play-choice', (b) => b.map((e) => e.textContent)), ['north', 'south', 'stay']);
    await page.screenshot({ path: path.join(shots, 'playground-menu.png') });
    await page.click('.play-choice >> text=south');
    await page.waitForSelector('.play-value');  // random(2): a value, the default offered
    assert.equal(await page.inputValue('.play-value'), '0');
    await page.click('.play-answer');
    await page.waitForSelector('#screen[data-state="finished"]');
    const lines = await page.$$eval('#screen > div', (d) => d.map((e) => e.textContent));
    // What the terminal player shows with the same answers, line for line in the text.
    const terminal = inFolder({ answers: 'choose: 1\nrandom: 0\n' }, (dir) => spawnSync(path.join(binDir, 'vornkit'),
      ['play', 'menu.src', '--menu', 'choose', '--answers', path.join(dir, 'answers')], { cwd: path.join(root, 'examples') }));
    assert.equal(terminal.status, 0, terminal.stderr.toString());
    const shown = terminal.stdout.toString().split('\n').filter(Boolean);
    assert.deepEqual(lines.filter((l) => l && !l.startsWith('! ') && l !== 'The end.'), shown);
    await page.close();
  });

  test('a key wait holds the text until its marker is clicked', async () => {
    const page = await play('scene');
    await page.waitForSelector('.play-keywait');
    const before = await page.textContent('#screen');
    assert.match(before, /The keeper looks up from his lamp\.▼$/);
    await page.screenshot({ path: path.join(shots, 'playground-play.png') });
    await page.click('.play-keywait');
    await page.waitForSelector('.play-value');  // flag_get(1)
    assert.match(await page.textContent('.play-question'), /^\[flag_get 1\]/);
    await page.click('.play-answer');
    await page.waitForSelector('.play-choice');
    assert.match(await page.textContent('#screen'), /"A visitor! Come in, come in\."/);
    await page.close();
  });
});

describe('sharing', () => {
  test('a shared link opens the same script, bltin.def, vorn.toml, name and options', async () => {
    const page = await openPlayground(browser, server.url);
    await typeScript(page, 'main() {\nprintln("shared ✓ 共有");\n}\n');
    await page.fill('#name', 'shared.src');
    await page.check('#opt-g');
    await page.click('#bltin-box summary');
    await page.click('#bltin-editor .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('extra v\n');
    await page.click('#settings-box summary');
    await page.click('#settings-editor .cm-content');
    await page.keyboard.type('[scripts]\nencoding = "utf-8"\n');
    await page.click('#share');
    await page.waitForFunction(() => document.getElementById('share-url').value);
    const url = await page.inputValue('#share-url');
    assert.match(url, /#code=[A-Za-z0-9_-]+$/);
    const texts = () => ['script', 'bltin', 'settings'].map((v) => window.playground[v].state.doc.toString());
    const state = await page.evaluate(texts);
    assert.match(state[2], /encoding = "utf-8"/);

    const other = await openPlayground(browser, url, '');
    assert.deepEqual(await other.evaluate(texts), state);
    assert.equal(await other.inputValue('#name'), 'shared.src');
    assert.ok(await other.isChecked('#opt-g'));
    assert.ok(!(await other.isChecked('#opt-b')));
    await page.close();
    await other.close();
  });
});

describe('the page\'s compiler is vorn_d', () => {
  const letters = { b: 0x08, e: 0x20, g: 0x04, p: 0x10 };
  const hex = (b) => Buffer.from(b).toString('hex');

  // Compiles each job in the page and with the real compiler; every difference, named.
  async function compare(page, jobs) {
    const inPage = await page.evaluate((js) => js.map((j) => window.playground.compiler({ op: 'bytes', panes: [], ...j.request })),
      jobs.map((j) => ({ request: j.request })));
    const differences = [];
    jobs.forEach((j, i) => {
      const real = runCompiler(j.files, j.args, j.argv0);
      const got = inPage[i];
      const end = real.stderr.indexOf(0x0a);
      const firstLine = real.stderr.subarray(0, end < 0 ? real.stderr.length : end).toString('hex');
      if (real.status === 0 && !(got.ok && got.module === real.module.toString('hex'))) differences.push(`${j.name}: module differs`);
      if (real.status !== 0 && (got.ok || got.errorBytes !== firstLine)) {
        differences.push(`${j.name}: vorn_d says ${JSON.stringify(real.stderr.toString('latin1'))}, the page ${JSON.stringify(got.error)}`);
      }
    });
    return differences;
  }

  test('on the examples in every option set and on every script example of the docs', async () => {
    const page = await openPlayground(browser, server.url);
    const examples = JSON.parse(fs.readFileSync(path.join(siteDir, 'examples.json'), 'utf8'));
    const jobs = [];
    for (const ex of examples) {
      const sets = ex.id.includes('-') ? [''] : ['', 'b', 'e', 'g', 'p', 'be', 'bg', 'bp', 'eg', 'ep', 'gp', 'beg', 'bep', 'bgp', 'egp', 'begp'];
      for (const set of sets) {
        const options = [...set].reduce((o, l) => o | letters[l], 0);
        const files = { [ex.name]: spawnSync('iconv', ['-f', 'UTF-8', '-t', 'CP932'], { input: ex.script }).stdout,
          'bltin.def': ex.bltin };
        jobs.push({ name: `${ex.title} -${set}`, files, args: [...[...set].map((l) => '-' + l), ex.name],
          request: { source: hex(files[ex.name]), bltin: hex(Buffer.from(ex.bltin)), name: ex.name, options } });
      }
    }
    assert.ok(jobs.length > 40);
    assert.deepEqual(await compare(page, jobs), []);
    await page.close();
  });

  test('on every case of the case tables that compiles a script', async () => {
    const exported = spawnSync(process.env.VORN_CASE_EXPORT, [path.join(root, 'tests/cases')], { maxBuffer: 1 << 28 });
    assert.equal(exported.status, 0, exported.stderr.toString());
    const jobs = [];
    for (const c of JSON.parse(exported.stdout)) {
      // The command-line cases (missing files, folders, -V, several arguments) are the
      // driver's; the page compiles a script and a bltin.def it is given.
      const src = c.args[c.args.length - 1] ?? '';
      const flags = c.args.slice(0, -1);
      if (c.dirs || c.nofile.length || !src.endsWith('.src') || !(src in c.files)) continue;
      if (!['vorn', 'vorn_d'].includes(c.argv0) || !flags.every((f) => /^-[bdegpt]+$/.test(f))) continue;
      let options = 0;
      for (const f of flags) for (const l of f.slice(1)) options |= letters[l] || 0;
      if (c.argv0 === 'vorn') options = letters.b | letters.p;
      const files = Object.fromEntries(Object.entries(c.files).map(([n, h]) => [n, Buffer.from(h.replace(/\s/g, ''), 'hex')]));
      files['bltin.def'] ??= Buffer.alloc(0);
      jobs.push({ name: `${c.source} ${c.name}`, files, args: c.args, argv0: c.argv0,
        request: { source: hex(files[src]), bltin: hex(files['bltin.def']), name: src, options } });
    }
    assert.ok(jobs.length > 300, `${jobs.length} cases compile a script`);
    const page = await openPlayground(browser, server.url);
    assert.deepEqual(await compare(page, jobs), []);
    await page.close();
  });
});

describe('docs', () => {
  test('every script example of the docs opens in the playground by its link', async () => {
    const examples = JSON.parse(fs.readFileSync(path.join(siteDir, 'examples.json'), 'utf8'));
    const fromDocs = examples.filter((e) => e.id.includes('-'));
    const blocks = fs.readdirSync(path.join(root, 'docs')).filter((f) => f.endsWith('.md'))
      .map((f) => (fs.readFileSync(path.join(root, 'docs', f), 'utf8').match(/^```vorn$/gm) || []).length);
    assert.equal(fromDocs.length, blocks.reduce((a, b) => a + b, 0));
    const page = await openPlayground(browser, server.url);
    for (const ex of fromDocs) {
      await page.evaluate((id) => { location.hash = '#example=' + id; }, ex.id);
      await page.waitForFunction((text) => window.playground.script.state.doc.toString() === text, ex.script);
      assert.equal(await page.inputValue('#examples'), ex.id);
    }
    await page.close();
  });
});
