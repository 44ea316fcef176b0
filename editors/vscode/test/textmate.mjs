// Loads the package's grammar into vscode-textmate with the Oniguruma engine, as the
// editor does, and tokenises text line by line.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import vsctm from 'vscode-textmate';
import onig from 'vscode-oniguruma';

const require = createRequire(import.meta.url);
export const packageDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const manifest = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
const contributed = manifest.contributes.grammars[0];

const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
await onig.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));

const registry = new vsctm.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (sources) => new onig.OnigScanner(sources),
    createOnigString: (text) => new onig.OnigString(text),
  }),
  loadGrammar: async (scopeName) => {
    if (scopeName !== contributed.scopeName) return null;
    const file = path.join(packageDir, contributed.path);
    return vsctm.parseRawGrammar(fs.readFileSync(file, 'utf8'), file);
  },
});
const grammar = await registry.loadGrammar(contributed.scopeName);

// One array per line; each token is { text, scopes } with the root scope left out.
export function tokenize(text) {
  let state = vsctm.INITIAL;
  return text.split(/\r?\n/).map((line) => {
    const result = grammar.tokenizeLine(line, state);
    state = result.ruleStack;
    return result.tokens.map((t) => ({
      text: line.slice(t.startIndex, t.endIndex),
      scopes: t.scopes.slice(1),
    }));
  });
}

// The readable dump committed for each example: every line, then each of its tokens that
// is not blank with the scopes it lies in, outermost first.
export function dumpScopes(text) {
  const out = [];
  text = text.replace(/\r?\n$/, '');
  const lines = text.split(/\r?\n/);
  tokenize(text).forEach((tokens, i) => {
    out.push(`${i + 1}: ${lines[i]}`);
    for (const t of tokens) {
      if (t.text.trim() === '') continue;
      out.push(`    ${JSON.stringify(t.text)}  ${t.scopes.join(' ') || '-'}`);
    }
  });
  return out.join('\n') + '\n';
}
