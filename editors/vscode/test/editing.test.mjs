// What the editor does while a script is typed: the indentation rules of the language
// configuration on lines of real scripts, and the snippets, which must expand to code the
// compiler takes as they stand.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { compile, examplesDir, scratchDir } from './compiler.mjs';
import { packageDir } from './textmate.mjs';

const read = (file) => JSON.parse(fs.readFileSync(path.join(packageDir, file), 'utf8'));

describe('indentation rules', () => {
  const rules = read('language-configuration.json').indentationRules;
  // line, and which rules take it: increase (the next line goes in), decrease (this line comes
  // out), next (only the next line goes in: a statement without braces).
  const lines = [
    ['main() {', ['increase']],
    ['    switch (choose("a", "b")) {', ['increase']],
    ['    case "north":', ['increase', 'decrease']],
    ['    case 1 ? 2 : 3:  // two', ['increase', 'decrease']],
    ['    default:', ['increase', 'decrease']],
    ['    }', ['decrease']],
    ['    } while (random(4) != 0);', ['decrease']],
    ['    print(10 * 60 + 5,', ['increase']],
    ['    if (flag_get(1))', ['next']],
    ['    else', ['next']],
    ['    do', ['next']],
    ['    while (true)', ['next']],
    ['    if (x) goto again;', []],
    ['    println("{w=2}What do you do?{nl}");', []],
    ['    print("{");', []],
    ['    // a comment {', []],
    ['again:', []],
    ['    caseload();', []],
  ];
  for (const [line, expected] of lines) {
    it(JSON.stringify(line), () => {
      const taken = [
        ['increase', rules.increaseIndentPattern],
        ['decrease', rules.decreaseIndentPattern],
        ['next', rules.indentNextLinePattern],
      ].filter(([, pattern]) => new RegExp(pattern).test(line)).map(([name]) => name);
      assert.deepEqual(taken, expected);
    });
  }
});

describe('snippets', () => {
  // Each placeholder left at its default text (none holds a brace), each bare tab stop empty.
  const expand = (body) => body.join('\n').replace(/\$\{\d+:([^}]*)\}/g, '$1').replace(/\$\d+/g, '');
  for (const [name, snippet] of Object.entries(read('snippets/vorn.json'))) {
    it(`${name} compiles as inserted`, (t) => {
      const code = expand(snippet.body);
      assert.doesNotMatch(code, /\$/, 'every tab stop is expanded');
      const definition = /^\w+\(\)\s*\{/.test(code);
      const source = definition ? `${code}\nmain() { }\n` : `main() {\n${code}\n}\n`;
      const run = compile(scratchDir(t), source, { bltin: fs.readFileSync(path.join(examplesDir, 'bltin.def')) });
      assert.equal(run.status, 0, `${run.stderr}\n${source}`);
    });
  }
});
