// The .vsix as a user installs it, packed by the same npm script that tools/vsix runs: it
// holds exactly the package's own files, every file its manifest names, and a client bundle
// that needs nothing but the editor and Node.js at run time.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { builtinModules } from 'node:module';
import path from 'node:path';
import { it } from 'node:test';
import yauzl from 'yauzl';
import { scratchDir } from './compiler.mjs';
import { packageDir } from './textmate.mjs';

function readZip(file) {
  return new Promise((resolve, reject) => {
    yauzl.open(file, { lazyEntries: true }, (err, zip) => {
      if (err) return reject(err);
      const files = new Map();
      zip.on('entry', (entry) => {
        zip.openReadStream(entry, (e, stream) => {
          if (e) return reject(e);
          const chunks = [];
          stream.on('data', (c) => chunks.push(c));
          stream.on('end', () => {
            files.set(entry.fileName, Buffer.concat(chunks));
            zip.readEntry();
          });
        });
      });
      zip.on('end', () => resolve(files));
      zip.on('error', reject);
      zip.readEntry();
    });
  });
}

it('packs the extension', async (t) => {
  const out = path.join(scratchDir(t), 'vorn-scripts.vsix');
  const run = spawnSync('npm', ['run', '-s', 'package', '--', '--out', out], { cwd: packageDir, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  const files = await readZip(out);

  const inside = [...files.keys()].filter((f) => f.startsWith('extension/')).map((f) => f.slice('extension/'.length));
  assert.deepEqual(inside.sort(), [
    'dist/extension.js',
    'language-configuration.json',
    'package.json',
    'readme.md',
    'snippets/vorn.json',
    'syntaxes/vorn.tmLanguage.json',
  ]);

  const manifest = JSON.parse(files.get('extension/package.json'));
  const named = [
    manifest.main,
    ...manifest.contributes.languages.map((l) => l.configuration),
    ...manifest.contributes.grammars.map((g) => g.path),
    ...manifest.contributes.snippets.map((s) => s.path),
  ];
  for (const file of named) assert.ok(files.has(path.posix.join('extension', file)), `${file} is in the package`);

  const bundle = files.get('extension/dist/extension.js').toString('utf8');
  const required = new Set([...bundle.matchAll(/require\("([^"]+)"\)/g)].map((m) => m[1]));
  const allowed = (name) => name === 'vscode' || builtinModules.includes(name.replace(/^node:/, ''));
  assert.deepEqual([...required].filter((name) => !allowed(name)), []);
  assert.ok(required.has('vscode'));
});
