// Builds the playground's static site into a folder: the page and its bundled script, the
// editor package's grammar, Oniguruma's WebAssembly, the compiler's WebAssembly (built by
// tools/playground with Emscripten), and the examples: the scripts in examples/ (each with
// its bltin.def and vorn.toml) and every script example of the docs.
//
//   node playground/build.mjs --wasm DIR --out DIR
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const require = createRequire(import.meta.url);

function option(name) {
  const i = process.argv.indexOf(name);
  if (i < 0 || !process.argv[i + 1]) throw new Error(`usage: build.mjs --wasm DIR --out DIR (${name} missing)`);
  return path.resolve(process.argv[i + 1]);
}
const wasmDir = option('--wasm');
const out = option('--out');
fs.mkdirSync(out, { recursive: true });

await esbuild.build({
  entryPoints: [path.join(here, 'web/main.js')],
  bundle: true,
  format: 'esm',
  minify: true,
  target: 'es2022',
  external: ['./compiler.mjs'],
  outfile: path.join(out, 'main.js'),
  logLevel: 'warning',
});
for (const f of ['index.html', 'style.css']) fs.copyFileSync(path.join(here, 'web', f), path.join(out, f));
for (const f of ['compiler.mjs', 'compiler.wasm']) fs.copyFileSync(path.join(wasmDir, f), path.join(out, f));
fs.copyFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'), path.join(out, 'onig.wasm'));
fs.copyFileSync(path.join(root, 'editors/vscode/syntaxes/vorn.tmLanguage.json'), path.join(out, 'vorn.tmLanguage.json'));

// Script files are Shift_JIS.
const sjis = (file) => new TextDecoder('shift_jis').decode(fs.readFileSync(file));
const examplesBltin = sjis(path.join(root, 'examples/bltin.def'));
const examples = [];
for (const name of ['scene.src', 'menu.src']) {
  examples.push({ id: name.replace('.src', ''), title: `examples/${name}`, name, script: sjis(path.join(root, 'examples', name)), bltin: examplesBltin });
}
// The harbor's scenes are saved as UTF-8, as its vorn.toml says; they open with it.
const harbor = path.join(root, 'examples/harbor');
const utf8 = (file) => fs.readFileSync(file, 'utf8');
for (const name of fs.readdirSync(harbor).filter((f) => f.endsWith('.src')).sort()) {
  examples.push({ id: `harbor.${name.replace('.src', '')}`, title: `examples/harbor/${name}`, name,
    script: utf8(path.join(harbor, name)), bltin: sjis(path.join(harbor, 'bltin.def')),
    settings: utf8(path.join(harbor, 'vorn.toml')) });
}

// A doc's script examples, each titled by the section it stands in. A bltin.def block in the
// same section goes with the scripts after it.
export function docExamples(markdown, docName) {
  const found = [];
  let title = '';
  let heading = '';
  let bltin = null;
  let block = null;
  for (const line of markdown.split('\n')) {
    if (block) {
      if (line.startsWith('```')) {
        if (block.kind === 'vorn') found.push({ heading, script: block.lines.join('\n') + '\n', bltin });
        else bltin = block.lines.join('\n') + '\n';
        block = null;
      } else block.lines.push(line);
      continue;
    }
    const h = /^(#+)\s+(.*)$/.exec(line);
    if (h) {
      if (h[1] === '#' && !title) title = h[2];
      else { heading = h[2]; bltin = null; }
      continue;
    }
    const fence = /^```(vorn|bltin\.def)\s*$/.exec(line);
    if (fence) block = { kind: fence[1], lines: [] };
  }
  return found.map((e, i) => ({
    id: `${docName}-${i + 1}`,
    title: `${title} › ${e.heading || 'start'} (${docName}-${i + 1})`,
    name: `${docName}-${i + 1}.src`,
    script: e.script,
    bltin: e.bltin ?? examplesBltin,
  }));
}

for (const doc of fs.readdirSync(path.join(root, 'docs')).filter((f) => f.endsWith('.md')).sort()) {
  examples.push(...docExamples(fs.readFileSync(path.join(root, 'docs', doc), 'utf8'), doc.replace(/\.md$/, '')));
}
fs.writeFileSync(path.join(out, 'examples.json'), JSON.stringify(examples));
console.log(`playground: ${examples.length} examples, site in ${out}`);
