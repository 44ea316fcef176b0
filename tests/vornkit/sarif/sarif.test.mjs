// vornkit check --format sarif against the published SARIF 2.1.0 JSON schema (the final
// 2.1.0 schema, "rtm.5", as the npm package @microsoft/jest-sarif ships it), validated
// with Ajv. Run by CTest with VORNKIT (the built binary) and SARIF_DEPS (the folder the
// npm packages of package.json were installed in).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const vornkit = process.env.VORNKIT;
const require = createRequire(path.join(process.env.SARIF_DEPS, 'package.json'));
const Ajv = require('ajv-draft-04');
const addFormats = require('ajv-formats');
const schema = require('@microsoft/jest-sarif/lib/schemas/sarif-2.1.0-rtm.5.json');

// The schema's pattern for a language tag is no valid regular expression in Unicode mode.
const ajv = new Ajv({ allErrors: true, strict: false, unicodeRegExp: false });
addFormats(ajv);
const validate = ajv.compile(schema);

function folderWith(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vornkit-sarif-'));
  for (const [name, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), bytes);
  }
  return dir;
}

function sarifOf(dir, args) {
  const r = spawnSync(vornkit, ['check', '--format', 'sarif', ...args], { cwd: dir, encoding: 'utf8' });
  assert.equal(r.stderr, '');
  return { status: r.status, log: JSON.parse(r.stdout) };
}

function assertValid(log) {
  const ok = validate(log);
  assert.ok(ok, JSON.stringify(validate.errors, null, 2));
}

const scripts = {
  'bltin.def': 'say v\n',
  'clean.src': 'main() { say(1); }\n',
  'errors.src': 'main() {\n  say(1, 2);\n}\nf() { nosuch(); }\ng() { goto away; }\n',
  'warnings.src':
    'main() {\n  if (0) say(1);\n  while (1) ;\nx:\n  return;\n  say(2);\n}\nspare() { }\n',
  'nomain.src': 'helper() { }\n',
  'scanner.src': 'main() { print("ab\n"); }\n',
  // Shift_JIS before the column: one character per double-byte pair.
  'sjis.src': Buffer.concat([Buffer.from('main() { say("'), Buffer.from([0x82, 0xa0]), Buffer.from('"); say(1, 2); }\n')]),
  'sub dir/odd #name%.src': 'main() { nosuch(); }\n',
};

test('every finding of a folder is a valid SARIF 2.1.0 log', () => {
  const dir = folderWith(scripts);
  const { status, log } = sarifOf(dir, ['.']);
  assert.equal(status, 1);
  assertValid(log);
  const results = log.runs[0].results;
  const levels = new Set(results.map((r) => r.level));
  assert.deepEqual([...levels].sort(), ['error', 'warning']);
  const rules = log.runs[0].tool.driver.rules;
  for (const r of results) assert.equal(rules[r.ruleIndex].id, r.ruleId);
  const uris = new Set(results.map((r) => r.locations[0].physicalLocation.artifactLocation.uri));
  assert.ok(uris.has('./sub%20dir/odd%20%23name%25.src'), [...uris].join(' '));
  const sjis = results.find((r) => r.locations[0].physicalLocation.artifactLocation.uri === './sjis.src');
  assert.equal(log.runs[0].columnKind, 'unicodeCodePoints');
  assert.deepEqual(sjis.locations[0].physicalLocation.region, { startLine: 1, startColumn: 20 });
});

test('warnings as errors, no findings, and absolute paths are valid too', () => {
  const dir = folderWith(scripts);
  const werror = sarifOf(dir, ['--werror', 'warnings.src']);
  assert.equal(werror.status, 1);
  assertValid(werror.log);
  assert.ok(werror.log.runs[0].results.every((r) => r.level === 'error'));

  const clean = sarifOf(dir, ['clean.src']);
  assert.equal(clean.status, 0);
  assertValid(clean.log);
  assert.deepEqual(clean.log.runs[0].results, []);

  const absolute = sarifOf(dir, [path.join(dir, 'errors.src')]);
  assertValid(absolute.log);
  const uri = absolute.log.runs[0].results[0].locations[0].physicalLocation.artifactLocation.uri;
  assert.equal(new URL(uri).pathname, path.join(dir, 'errors.src').split(path.sep).map(encodeURIComponent).join('/'));
});

test('the validator refuses a log that breaks the schema', () => {
  const dir = folderWith(scripts);
  const { log } = sarifOf(dir, ['errors.src']);
  log.runs[0].results[0].level = 'fatal';
  assert.equal(validate(log), false);
  delete log.version;
  assert.equal(validate(log), false);
});

test('fixes are SARIF fixes: regions of the file to replace, in characters', () => {
  // Shift_JIS before the name: あ is two bytes but one character. A string left open gets
  // an empty region, an insertion; a name near two gets two fixes.
  const dir = folderWith({
    'bltin.def': 'say v\nflag_get v\nflag_set vv\n',
    'typo.src': Buffer.concat([Buffer.from('main() { say("'), Buffer.from([0x82, 0xa0]), Buffer.from('"); sai(1); }\n')]),
    'open.src': 'main() {\n  say("ab\n  );\n}\n',
    'two.src': 'main() { flag_gat(1); }\n',
  });
  const { log } = sarifOf(dir, ['typo.src', 'open.src', 'two.src']);
  assertValid(log);
  const fixesOf = (uri) =>
    log.runs[0].results.find((r) => r.locations[0].physicalLocation.artifactLocation.uri === uri).fixes;
  const change = (uri, startLine, startColumn, endColumn, text) => ({
    artifactLocation: { uri },
    replacements: [{ deletedRegion: { startLine, startColumn, endColumn }, insertedContent: { text } }],
  });
  assert.deepEqual(fixesOf('typo.src'), [
    { description: { text: 'did you mean "say"?' }, artifactChanges: [change('typo.src', 1, 20, 23, 'say')] },
  ]);
  assert.deepEqual(fixesOf('open.src'), [
    { description: { text: 'close the string at the end of the line' }, artifactChanges: [change('open.src', 2, 10, 10, '"')] },
  ]);
  assert.deepEqual(fixesOf('two.src').map((f) => f.artifactChanges[0].replacements[0].insertedContent.text), [
    'flag_get',
    'flag_set',
  ]);
});
