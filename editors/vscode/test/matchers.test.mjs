// The problem matchers of package.json read as the editor reads them (each pattern a
// JavaScript RegExp tried on every output line) against what the built compiler writes when
// the compile task runs it, and against vornkit check's error format.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { compile, examplesDir, scratchDir } from './compiler.mjs';
import { packageDir } from './textmate.mjs';

const manifest = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
const matchers = Object.fromEntries(manifest.contributes.problemMatchers.map((m) => [m.name, m]));

// The problems a set of matchers reports for some output, as the editor would list them.
function problems(output, names) {
  const found = [];
  for (const line of output.split(/\r?\n/)) {
    for (const name of names) {
      const { pattern } = matchers[name];
      const m = new RegExp(pattern.regexp).exec(line);
      if (!m) continue;
      const get = (key) => (pattern[key] ? m[pattern[key]] : undefined);
      found.push({
        matcher: name,
        file: get('file'),
        line: pattern.kind === 'file' ? 'whole file' : Number(get('line')),
        column: get('column') && Number(get('column')),
        severity: get('severity') ?? matchers[name].severity,
        message: get('message'),
      });
    }
  }
  return found;
}

describe('compiler matchers', () => {
  const compileTaskMatchers = ['vorn', 'vorn-noline'];
  // script, bltin.def, and the one problem the compile task must show.
  const cases = [
    ['a syntax error', 'main() {\n  print(1)\n}\n', '', { line: 3, message: 'syntax error "}"' }],
    ['a tag error', 'main() { print("{c5}"); }\n', '', { line: 1, message: 'embedded tag error "c5"' }],
    ['a literal not closed', 'main() {\n print("abc\n"); }\n', '', { line: 2, message: 'string not closed "\\n"' }],
    ['a semantic error', 'main() {\n  nothere();\n}\n', '', { line: 2, message: '"nothere" function not defined' }],
    ['a duplicate label', 'main() {\n a: ;\n a: ;\n}\n', '', { line: 3, message: 'duplicate label "a"' }],
    ['no main', 'f() { }\n', '', { line: 'whole file', message: 'main() not found' }],
    ['a broken bltin.def', 'main() { }\n', 'wait x\n', { line: 'whole file', message: 'illegal parameter type' }],
  ];
  for (const [what, source, bltin, expected] of cases) {
    for (const folder of ['scripts', 'my game (act 1)']) {
      it(`${what}, in a folder named "${folder}"`, (t) => {
        const dir = path.join(scratchDir(t), folder);
        const run = compile(dir, source, { bltin });
        assert.equal(run.status, 1);
        assert.deepEqual(
          problems(run.stderr, compileTaskMatchers).map(({ matcher, column, severity, ...rest }) => ({ ...rest, severity })),
          [{ file: run.script, ...expected, severity: 'error' }],
          `compiler said: ${run.stderr}`,
        );
      });
    }
  }

  it('finds nothing in a good compile, a usage message or the version', (t) => {
    const dir = scratchDir(t);
    const good = compile(dir, fs.readFileSync(path.join(examplesDir, 'menu.src')), {
      bltin: fs.readFileSync(path.join(examplesDir, 'bltin.def')),
      args: ['-t', '-d'],
    });
    assert.equal(good.status, 0, good.stderr);
    for (const args of [['-x'], ['-V'], []]) {
      const run = compile(dir, 'main() { }\n', { args });
      const output = ` *  Executing task: vorn_d ${run.script} \n` + run.stderr + run.stdout;
      assert.deepEqual(problems(output, compileTaskMatchers), [], output);
    }
    assert.deepEqual(problems(good.stderr, compileTaskMatchers), []);
  });
});

describe('vornkit check matcher', () => {
  // Each report is its line, the source line and a caret line; only the first is a problem.
  const report = (head, source, caret) => [head, source, caret].join('\n');
  const cases = [
    [report('menu.src:3:9: error: "x" variable not found', '    print(x);', '          ^'),
      [{ file: 'menu.src', line: 3, column: 9, severity: 'error', message: '"x" variable not found' }]],
    [report('/home/me/my game: act 1/scene.src:12:1: warning: label "a" never used', 'a: ;', '^'),
      [{ file: '/home/me/my game: act 1/scene.src', line: 12, column: 1, severity: 'warning', message: 'label "a" never used' }]],
    [report('C:\\games\\menu.src:4:20: error: embedded tag error', '  print("{c5}");', '         ^'),
      [{ file: 'C:\\games\\menu.src', line: 4, column: 20, severity: 'error', message: 'embedded tag error' }]],
    ['menu.src: 3 syntax error "x"', []],
    ['3 problems (2 errors, 1 warning)', []],
  ];
  for (const [output, expected] of cases) {
    it(JSON.stringify(output.split('\n')[0]), () => {
      assert.deepEqual(problems(output, ['vornkit-check']).map(({ matcher, ...rest }) => rest), expected);
    });
  }

  it('leaves the source line, the caret line and the task header to nobody', () => {
    const output = [
      ' *  Executing task: vornkit check /home/me/menu.src ',
      report('menu.src:3:9: error: "x" variable not found', '    print("a: b");', '          ^'),
    ].join('\n');
    assert.deepEqual(problems(output, ['vorn', 'vorn-noline', 'vornkit-check']).map((p) => p.matcher), ['vornkit-check']);
  });
});
