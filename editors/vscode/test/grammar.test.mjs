// The grammar as the editor runs it (vscode-textmate with Oniguruma): the examples against
// their committed scope dumps, a table of tricky lines, and the compiler as the judge of
// which lines must show something invalid.
// UPDATE_SCOPES=1 rewrites the dumps in test/scopes/ from the grammar; review the diff.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { compile, examplesDir, scratchDir } from './compiler.mjs';
import { dumpScopes, packageDir, tokenize } from './textmate.mjs';

describe('examples', () => {
  const dumps = path.join(packageDir, 'test', 'scopes');
  const examples = fs.readdirSync(examplesDir).filter((f) => f.endsWith('.src'));
  it('has examples to dump', () => assert.ok(examples.length > 0));
  for (const name of examples) {
    it(`${name} matches test/scopes/${name}.scopes`, () => {
      const actual = dumpScopes(fs.readFileSync(path.join(examplesDir, name), 'utf8'));
      const file = path.join(dumps, `${name}.scopes`);
      if (process.env.UPDATE_SCOPES) fs.writeFileSync(file, actual);
      assert.equal(actual, fs.readFileSync(file, 'utf8'));
    });
  }
});

// The tokens as a reader sees them: scopes without the blocks they are in and without the
// '.vorn' ending, joined by blanks; neighbours with the same scopes as one token (a broken
// tag is one mark, not its brace and the rest); blank tokens left out and code trimmed.
// A line that is not marked top-level is tokenised inside a function body.
function scopedTokens(source, top) {
  const prefix = top ? '' : 'main() {\n';
  const merged = [];
  for (const line of tokenize(prefix + source).slice(top ? 0 : 1)) {
    let last;
    for (const t of line) {
      const scopes = t.scopes.filter((s) => s !== 'meta.block.vorn').map((s) => s.replace(/\.vorn$/, '')).join(' ');
      if (last && last.scopes === scopes) last.text += t.text;
      else merged.push((last = { text: t.text, scopes }));
    }
  }
  return merged
    .map((t) => (t.scopes ? t : { ...t, text: t.text.trim() }))
    .filter((t) => t.text.trim() !== '');
}

// line, the expected tokens [text, scope], and { top: true } for lines outside any function.
// The scope given must end the token's scope list ('-': the token has none but the blocks it
// is in), so a row can pin the innermost scope or several around it.
const rows = [
  // Keywords and the names after goto, break and continue.
  ['if (x) goto done; else break;', [['if', 'keyword.control.conditional'], ['(', 'punctuation.section.parens.begin'], ['x', '-'], [')', 'punctuation.section.parens.end'], ['goto', 'keyword.control.flow'], ['done', 'entity.name.label'], [';', 'punctuation.terminator.statement'], ['else', 'keyword.control.conditional'], ['break', 'keyword.control.flow'], [';', 'punctuation.terminator.statement']]],
  ['while (1) continue outer; do return; while (0);', [['while', 'keyword.control.loop'], ['(', 'punctuation.section.parens.begin'], ['1', 'constant.numeric.decimal'], [')', 'punctuation.section.parens.end'], ['continue', 'keyword.control.flow'], ['outer', 'entity.name.label'], [';', 'punctuation.terminator.statement'], ['do', 'keyword.control.loop'], ['return', 'keyword.control.flow'], [';', 'punctuation.terminator.statement'], ['while', 'keyword.control.loop'], ['(', 'punctuation.section.parens.begin'], ['0', 'constant.numeric.decimal'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['switch (n) { case 1: default: ; }', [['switch', 'keyword.control.switch'], ['(', 'punctuation.section.parens.begin'], ['n', '-'], [')', 'punctuation.section.parens.end'], ['{', 'punctuation.section.block.begin'], ['case', 'keyword.control.switch'], ['1', 'constant.numeric.decimal'], [':', 'punctuation.separator.case'], ['default', 'keyword.control.switch'], [':', 'punctuation.separator.case'], [';', 'punctuation.terminator.statement'], ['}', 'punctuation.section.block.end']]],
  ['print(1); println(2);', [['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['1', 'constant.numeric.decimal'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement'], ['println', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['2', 'constant.numeric.decimal'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['for (;;) ;', [['for', 'keyword.control.loop invalid.illegal.reserved'], ['(', 'punctuation.section.parens.begin'], [';;', 'punctuation.terminator.statement'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['printx(True, If, P_TEXT_WAITS, _x9);', [['printx', 'meta.function-call entity.name.function'], ['(', 'punctuation.section.parens.begin'], ['True', '-'], [',', 'punctuation.separator.comma'], ['If', '-'], [',', 'punctuation.separator.comma'], ['P_TEXT_WAITS', '-'], [',', 'punctuation.separator.comma'], ['_x9', '-'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],

  // Every predefined constant.
  ['f(false, true, FALSE, TRUE, P_MARKER, P_TICK_TIME, P_BGCOLOR, P_TEXT_AREA_X, P_TEXT_AREA_Y, P_TEXT_AREA_W, P_TEXT_AREA_H, P_TEXT_PITCH_H, P_TEXT_STYLE, P_TEXT_COLOR, P_TEXT_COLOR_HEM, P_TEXT_COLOR_FOCUS, P_TEXT_COLOR_FOCUS_HEM, P_TEXT_WAIT, P_TEXT_WAIT_LONG);',
    [['f', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'],
      ...['false', 'true', 'FALSE', 'TRUE'].flatMap((c) => [[c, 'constant.language.boolean'], [',', 'punctuation.separator.comma']]),
      ...['P_MARKER', 'P_TICK_TIME', 'P_BGCOLOR', 'P_TEXT_AREA_X', 'P_TEXT_AREA_Y', 'P_TEXT_AREA_W', 'P_TEXT_AREA_H', 'P_TEXT_PITCH_H', 'P_TEXT_STYLE', 'P_TEXT_COLOR', 'P_TEXT_COLOR_HEM', 'P_TEXT_COLOR_FOCUS', 'P_TEXT_COLOR_FOCUS_HEM', 'P_TEXT_WAIT']
        .flatMap((c) => [[c, 'constant.language.parameter'], [',', 'punctuation.separator.comma']]),
      ['P_TEXT_WAIT_LONG', 'constant.language.parameter'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],

  // Numbers: the prefix chooses the base; a number run into letters or digits it cannot take
  // (0x alone, 08, 12ab) is no number.
  ['f(0, 7, 007, 010, 0x1f, 0X1F, 0xAbC, 4294967296);', [['f', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], ['0', 'constant.numeric.decimal'], [',', 'punctuation.separator.comma'], ['7', 'constant.numeric.decimal'], [',', 'punctuation.separator.comma'], ['007', 'constant.numeric.octal'], [',', 'punctuation.separator.comma'], ['010', 'constant.numeric.octal'], [',', 'punctuation.separator.comma'], ['0x1f', 'constant.numeric.hex'], [',', 'punctuation.separator.comma'], ['0X1F', 'constant.numeric.hex'], [',', 'punctuation.separator.comma'], ['0xAbC', 'constant.numeric.hex'], [',', 'punctuation.separator.comma'], ['4294967296', 'constant.numeric.decimal'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['f(0x, 0xg, 08, 0789, 12ab, x1);', [['f', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], ['0x', 'invalid.illegal.numeric'], [',', 'punctuation.separator.comma'], ['0xg', 'invalid.illegal.numeric'], [',', 'punctuation.separator.comma'], ['08', 'invalid.illegal.numeric'], [',', 'punctuation.separator.comma'], ['0789', 'invalid.illegal.numeric'], [',', 'punctuation.separator.comma'], ['12ab', 'invalid.illegal.numeric'], [',', 'punctuation.separator.comma'], ['x1', '-'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],

  // Comments: line and block, neither nested nor seen inside literals; one left open runs on.
  ['a(); // goto x; "no literal {nl', [['a', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement'], ['//', 'comment.line.double-slash punctuation.definition.comment'], [' goto x; "no literal {nl', 'comment.line.double-slash']]],
  ['/* a "b" /* c */ d(); /* open\nstill */ e("/* // */");', [['/*', 'comment.block punctuation.definition.comment.begin'], [' a "b" /* c ', 'comment.block'], ['*/', 'comment.block punctuation.definition.comment.end'], ['d', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement'], ['/*', 'comment.block punctuation.definition.comment.begin'], [' open', 'comment.block'], ['still ', 'comment.block'], ['*/', 'comment.block punctuation.definition.comment.end'], ['e', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], ['"', 'string.quoted.double punctuation.definition.string.begin'], ['/* // */', 'string.quoted.double'], ['"', 'string.quoted.double punctuation.definition.string.end'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['/* never closed\nmain() { }', [['/*', 'comment.block punctuation.definition.comment.begin'], [' never closed', 'comment.block'], ['main() { }', 'comment.block']], { top: true }],
  ['f(8 */ 2);', [['f', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], ['8', 'constant.numeric.decimal'], ['*/', 'keyword.operator.arithmetic'], ['2', 'constant.numeric.decimal'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],

  // Escapes: \\ \" \n \{ \} only; any other backslash is text.
  ['print("\\"a\\\\b\\nc\\{d\\}e\\tf\\q}");', [['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['"', 'punctuation.definition.string.begin'], ['\\"', 'string.quoted.double constant.character.escape'], ['a', 'string.quoted.double'], ['\\\\', 'constant.character.escape'], ['b', 'string.quoted.double'], ['\\n', 'constant.character.escape'], ['c', 'string.quoted.double'], ['\\{', 'constant.character.escape'], ['d', 'string.quoted.double'], ['\\}', 'constant.character.escape'], ['e\\tf\\q}', 'string.quoted.double'], ['"', 'punctuation.definition.string.end'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['f("", "a{nl}" "{c=5}b");', [['f', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], ['"', 'punctuation.definition.string.begin'], ['"', 'punctuation.definition.string.end'], [',', 'punctuation.separator.comma'], ['"', 'punctuation.definition.string.begin'], ['a', 'string.quoted.double'], ['{', 'meta.tag punctuation.definition.tag.begin'], ['nl', 'meta.tag entity.name.tag'], ['}', 'meta.tag punctuation.definition.tag.end'], ['"', 'punctuation.definition.string.end'], ['"', 'punctuation.definition.string.begin'], ['{', 'punctuation.definition.tag.begin'], ['c', 'entity.name.tag'], ['=', 'punctuation.separator.key-value'], ['5', 'meta.tag constant.numeric.decimal'], ['}', 'punctuation.definition.tag.end'], ['b', 'string.quoted.double'], ['"', 'punctuation.definition.string.end'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  // A literal the line ends in is not closed; a quote after a backslash does not close it.
  ['print("abc\\"', [['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['"', 'invalid.illegal.unclosed-string punctuation.definition.string.begin'], ['abc', 'string.quoted.double invalid.illegal.unclosed-string'], ['\\"', 'invalid.illegal.unclosed-string constant.character.escape']]],
  ['print("a{c3=1\nf();', [['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['"', 'punctuation.definition.string.begin'], ['a', 'invalid.illegal.unclosed-string'], ['{c3=1', 'invalid.illegal.unclosed-string invalid.illegal.tag'], ['f', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],

  // Double-byte text as the editor shows it decoded from Shift_JIS: 表 and ソ end in the byte
  // of a backslash, which belongs to the character and is no escape. Outside a literal such text
  // stops the compiler.
  ['print("表示\\n{nl}ソ");', [['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['"', 'punctuation.definition.string.begin'], ['表示', 'string.quoted.double'], ['\\n', 'constant.character.escape'], ['{', 'punctuation.definition.tag.begin'], ['nl', 'entity.name.tag'], ['}', 'punctuation.definition.tag.end'], ['ソ', 'string.quoted.double'], ['"', 'punctuation.definition.string.end'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['表();', [['表', 'invalid.illegal.character'], ['(', 'punctuation.section.parens.begin'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],

  // Tags: every name with its number of parameters, in every base, with any run of = and ,
  // before a parameter; none between an octal number and an 8 or 9.
  ['print("{nl}{np}{k}{kl}{kp}{dc}{dh}{dw}{}");', [['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['"', 'punctuation.definition.string.begin'],
    ...['nl', 'np', 'k', 'kl', 'kp', 'dc', 'dh', 'dw'].flatMap((n) => [['{', 'meta.tag punctuation.definition.tag.begin'], [n, 'meta.tag entity.name.tag'], ['}', 'meta.tag punctuation.definition.tag.end']]),
    ['{', 'meta.tag punctuation.definition.tag.begin'], ['}', 'meta.tag punctuation.definition.tag.end'],
    ['"', 'punctuation.definition.string.end'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['print("{c=1}{h,2}{w=,=,3}{di=4}{ei=0x5}{ss=06}");', [['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['"', 'punctuation.definition.string.begin'],
    ['{', 'punctuation.definition.tag.begin'], ['c', 'entity.name.tag'], ['=', 'punctuation.separator.key-value'], ['1', 'constant.numeric.decimal'], ['}', 'punctuation.definition.tag.end'],
    ['{', 'punctuation.definition.tag.begin'], ['h', 'entity.name.tag'], [',', 'punctuation.separator.parameter'], ['2', 'constant.numeric.decimal'], ['}', 'punctuation.definition.tag.end'],
    ['{', 'punctuation.definition.tag.begin'], ['w', 'entity.name.tag'], ['=', 'punctuation.separator.key-value'], [',', 'punctuation.separator.parameter'], ['=', 'punctuation.separator.key-value'], [',', 'punctuation.separator.parameter'], ['3', 'constant.numeric.decimal'], ['}', 'punctuation.definition.tag.end'],
    ['{', 'punctuation.definition.tag.begin'], ['di', 'entity.name.tag'], ['=', 'punctuation.separator.key-value'], ['4', 'constant.numeric.decimal'], ['}', 'punctuation.definition.tag.end'],
    ['{', 'punctuation.definition.tag.begin'], ['ei', 'entity.name.tag'], ['=', 'punctuation.separator.key-value'], ['0x5', 'meta.tag constant.numeric.hex'], ['}', 'punctuation.definition.tag.end'],
    ['{', 'punctuation.definition.tag.begin'], ['ss', 'entity.name.tag'], ['=', 'punctuation.separator.key-value'], ['06', 'meta.tag constant.numeric.octal'], ['}', 'punctuation.definition.tag.end'],
    ['"', 'punctuation.definition.string.end'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['print("{c3=255,0,0}{h3=1==2,,3}{ps=0789,1}");', [['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['"', 'punctuation.definition.string.begin'],
    ['{', 'punctuation.definition.tag.begin'], ['c3', 'entity.name.tag'], ['=', 'punctuation.separator.key-value'], ['255', 'constant.numeric.decimal'], [',', 'punctuation.separator.parameter'], ['0', 'constant.numeric.decimal'], [',', 'punctuation.separator.parameter'], ['0', 'constant.numeric.decimal'], ['}', 'punctuation.definition.tag.end'],
    ['{', 'punctuation.definition.tag.begin'], ['h3', 'entity.name.tag'], ['=', 'punctuation.separator.key-value'], ['1', 'constant.numeric.decimal'], ['==', 'punctuation.separator.key-value'], ['2', 'constant.numeric.decimal'], [',,', 'punctuation.separator.parameter'], ['3', 'constant.numeric.decimal'], ['}', 'punctuation.definition.tag.end'],
    ['{', 'punctuation.definition.tag.begin'], ['ps', 'entity.name.tag'], ['=', 'punctuation.separator.key-value'], ['07', 'constant.numeric.octal'], ['89', 'constant.numeric.decimal'], [',', 'punctuation.separator.parameter'], ['1', 'constant.numeric.decimal'], ['}', 'punctuation.definition.tag.end'],
    ['"', 'punctuation.definition.string.end'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  // Broken tags: a longer or unknown name, a blank, too few or too many parameters, a
  // separator or number where none may stand; escaped braces open no tag.
  ...['{c5}', '{NL}', '{c 5}', '{c}', '{c3=1,2}', '{c3=1,2,3,4}', '{dc=1}', '{c=09}', '{c=1x}', '{c=0x}', '{c=-1}', '{=5}', '{5}', '{nl,}'].map((tag) => [
    `print("a${tag}b");`, [['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['"', 'punctuation.definition.string.begin'], ['a', 'string.quoted.double'], [tag, 'string.quoted.double invalid.illegal.tag'], ['b', 'string.quoted.double'], ['"', 'punctuation.definition.string.end'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]]),
  ['print("{{nl}}\\{x\\}");', [['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['"', 'punctuation.definition.string.begin'], ['{{nl}', 'invalid.illegal.tag'], ['}', 'string.quoted.double'], ['\\{', 'constant.character.escape'], ['x', 'string.quoted.double'], ['\\}', 'constant.character.escape'], ['"', 'punctuation.definition.string.end'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  // A quote inside a tag leaves it open and closes the literal.
  ['print("{nl"); f();', [['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['"', 'punctuation.definition.string.begin'], ['{nl', 'string.quoted.double invalid.illegal.tag'], ['"', 'punctuation.definition.string.end'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement'], ['f', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],

  // Labels against case values and the conditional operator.
  ['again: a: print(1);', [['again', 'entity.name.label'], [':', 'punctuation.separator.label'], ['a', 'entity.name.label'], [':', 'punctuation.separator.label'], ['print', 'keyword.other.print'], ['(', 'punctuation.section.parens.begin'], ['1', 'constant.numeric.decimal'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['case x ? 1 : 2: lbl: f(a ? b : c);', [['case', 'keyword.control.switch'], ['x', '-'], ['?', 'keyword.operator.ternary'], ['1', 'constant.numeric.decimal'], [':', 'keyword.operator.ternary'], ['2', 'constant.numeric.decimal'], [':', 'punctuation.separator.case'], ['lbl', 'entity.name.label'], [':', 'punctuation.separator.label'], ['f', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], ['a', '-'], ['?', 'keyword.operator.ternary'], ['b', '-'], [':', 'keyword.operator.ternary'], ['c', '-'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['case TRUE: case "a:b": default: if (a) x: return a ? b ? c : d : e;', [['case', 'keyword.control.switch'], ['TRUE', 'constant.language.boolean'], [':', 'punctuation.separator.case'], ['case', 'keyword.control.switch'], ['"', 'punctuation.definition.string.begin'], ['a:b', 'string.quoted.double'], ['"', 'punctuation.definition.string.end'], [':', 'punctuation.separator.case'], ['default', 'keyword.control.switch'], [':', 'punctuation.separator.case'], ['if', 'keyword.control.conditional'], ['(', 'punctuation.section.parens.begin'], ['a', '-'], [')', 'punctuation.section.parens.end'], ['x', 'entity.name.label'], [':', 'punctuation.separator.label'], ['return', 'keyword.control.flow'], ['a', '-'], ['?', 'keyword.operator.ternary'], ['b', '-'], ['?', 'keyword.operator.ternary'], ['c', '-'], [':', 'keyword.operator.ternary'], ['d', '-'], [':', 'keyword.operator.ternary'], ['e', '-'], [';', 'punctuation.terminator.statement']]],
  ['return a\n  ? b\n  : c;\nd: ;', [['return', 'keyword.control.flow'], ['a', '-'], ['?', 'keyword.operator.ternary'], ['b', '-'], [':', 'keyword.operator.ternary'], ['c', '-'], [';', 'punctuation.terminator.statement'], ['d', 'entity.name.label'], [':', 'punctuation.separator.label'], [';', 'punctuation.terminator.statement']]],

  // Definitions and calls; a block left open ends where the next definition starts a line.
  ['main() { f(); }', [['main', 'meta.function.definition entity.name.function'], ['(', 'punctuation.definition.parameters.begin'], [')', 'punctuation.definition.parameters.end'], ['{', 'punctuation.section.block.begin'], ['f', 'meta.function-call entity.name.function'], ['(', 'punctuation.section.parens.begin'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement'], ['}', 'punctuation.section.block.end']], { top: true }],
  ['first() {\n  f(\nsecond() {\n}\n}', [['first', 'meta.function.definition entity.name.function'], ['(', 'punctuation.definition.parameters.begin'], [')', 'punctuation.definition.parameters.end'], ['{', 'punctuation.section.block.begin'], ['f', 'meta.function-call entity.name.function'], ['(', 'punctuation.section.parens.begin'], ['second', 'meta.function.definition entity.name.function'], ['(', 'punctuation.definition.parameters.begin'], [')', 'punctuation.definition.parameters.end'], ['{', 'punctuation.section.block.begin'], ['}', 'punctuation.section.block.end'], ['}', 'invalid.illegal.brace']], { top: true }],

  // Operators; there is no assignment, and a character that starts no token is marked.
  ['f(a && b || !c, a == b != c, a <= b >= c < d > e, a << 1 >> 2, a & b | c ^ ~d, a + b - c * d / e % f);', [['f', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], ['a', '-'], ['&&', 'keyword.operator.logical'], ['b', '-'], ['||', 'keyword.operator.logical'], ['!', 'keyword.operator.logical'], ['c', '-'], [',', 'punctuation.separator.comma'], ['a', '-'], ['==', 'keyword.operator.comparison'], ['b', '-'], ['!=', 'keyword.operator.comparison'], ['c', '-'], [',', 'punctuation.separator.comma'], ['a', '-'], ['<=', 'keyword.operator.comparison'], ['b', '-'], ['>=', 'keyword.operator.comparison'], ['c', '-'], ['<', 'keyword.operator.comparison'], ['d', '-'], ['>', 'keyword.operator.comparison'], ['e', '-'], [',', 'punctuation.separator.comma'], ['a', '-'], ['<<', 'keyword.operator.bitwise.shift'], ['1', 'constant.numeric.decimal'], ['>>', 'keyword.operator.bitwise.shift'], ['2', 'constant.numeric.decimal'], [',', 'punctuation.separator.comma'], ['a', '-'], ['&', 'keyword.operator.bitwise'], ['b', '-'], ['|', 'keyword.operator.bitwise'], ['c', '-'], ['^', 'keyword.operator.bitwise'], ['~', 'keyword.operator.bitwise'], ['d', '-'], [',', 'punctuation.separator.comma'], ['a', '-'], ['+', 'keyword.operator.arithmetic'], ['b', '-'], ['-', 'keyword.operator.arithmetic'], ['c', '-'], ['*', 'keyword.operator.arithmetic'], ['d', '-'], ['/', 'keyword.operator.arithmetic'], ['e', '-'], ['%', 'keyword.operator.arithmetic'], ['f', '-'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
  ['a = b; x <<= 1; f(1.5, [0]);', [['a', '-'], ['=', 'invalid.illegal.character'], ['b', '-'], [';', 'punctuation.terminator.statement'], ['x', '-'], ['<<', 'keyword.operator.bitwise.shift'], ['=', 'invalid.illegal.character'], ['1', 'constant.numeric.decimal'], [';', 'punctuation.terminator.statement'], ['f', 'entity.name.function'], ['(', 'punctuation.section.parens.begin'], ['1', 'constant.numeric.decimal'], ['.', 'invalid.illegal.character'], ['5', 'constant.numeric.decimal'], [',', 'punctuation.separator.comma'], ['[', 'invalid.illegal.character'], ['0', 'constant.numeric.decimal'], [']', 'invalid.illegal.character'], [')', 'punctuation.section.parens.end'], [';', 'punctuation.terminator.statement']]],
];

function endsWithScopes(actual, expected) {
  if (expected === '-') return actual === '';
  return actual === expected || actual.endsWith(' ' + expected);
}

describe('tricky lines', () => {
  for (const [source, expected, { top = false } = {}] of rows) {
    it(JSON.stringify(source), () => {
      const actual = scopedTokens(source, top);
      const show = (list) => list.map((t) => `${JSON.stringify(t.text)} ${t.scopes || '-'}`).join('\n');
      const matches =
        actual.length === expected.length &&
        actual.every((t, i) => t.text === expected[i][0] && endsWithScopes(t.scopes, expected[i][1]));
      assert.ok(matches, `tokens:\n${show(actual)}\n\nexpected:\n${expected.map(([x, s]) => `${JSON.stringify(x)} ${s}`).join('\n')}`);
    });
  }
});

// The compiler judges: each statement below, put in a function, compiles or is refused for
// how it is written (no statement here fails for a meaning, such as an unknown name). The
// grammar must mark something invalid exactly in those it refuses. Sources are bytes written
// as latin1 escapes; the editor sees them decoded from Shift_JIS.
const TAGS = { nl: -1, np: -1, k: -1, kl: -1, kp: -1, dc: 0, dh: 0, dw: 0, c: 1, h: 1, w: 1, di: 1, ei: 1, ss: 1, c3: 3, h3: 3, ps: 3 };
const judged = [
  ...['0', '7', '007', '010', '0x1f', '0X1F', '0xAbC', '4294967296', '0x', '0xg', '08', '0789', '12ab', '1.5'].map((n) => `print(${n});`),
  'for (;;) ;', 'print(1 = 2);', 'print(1 <<= 2);', 'print(1 << 2);', 'print(!1 != ~2);', 'print(1 ? 2 : 3);', '@;', '$x;', 'print(1) ; #',
  '/* a /* b */ print(1);', 'print(1); // "{c', 'print(1); /* "{c */', '\x0c;', '\x82\xa0;',
  // Every tag with each number of parameters from none to four.
  ...Object.keys(TAGS).flatMap((name) => [0, 1, 2, 3, 4].map((n) => `print("{${name}${n ? '=' : ''}${[1, 2, 3, 4].slice(0, n).join(',')}}");`)),
  ...['{c,5}', '{c=,=,5}', '{c3=1==2,,3}', '{c3=0789,1}', '{c3=0x10,010,16}', '{c=0}', '{c=256}', '{c=99999999999}', '{}', '\\{x\\}', 'a}b',
    '{c5}', '{NL}', '{c 5}', '{c\t5}', '{c=-1}', '{=5}', '{5}', '{c3=1,2,3,4}', '{c=09}', '{c=1x}', '{c=0x}', '{c=1,}', '{c=1=}', '{c3=19,2}', '{h3=012,3}', '{ps=0x12,3}', '{nl=}', '{{nl}}', '{nl', '{c3=1', '{nl\\}'].map((b) => `print("${b}");`),
  'print("a\\"b\\\\");', 'print("\\t\\q");', 'print("abc);', 'print("a\\");', 'print("\\\\");', 'print("a" "b");',
  // Double-byte text: 表 (95 5C), ソ (83 5C), 能 (94 5C), あ (82 A0); and half-width katakana.
  'print("\x95\x5c");', 'print("\x83\x5c\x94\x5c{nl}");', 'print("\x82\xa0\\n");', 'print("\xb1\xb2");', 'print("\x95\x5c\x95\x5c");',
];

describe('invalid marks agree with the compiler', () => {
  const decoder = new TextDecoder('shift_jis');
  for (const statement of judged) {
    it(JSON.stringify(statement), (t) => {
      const bytes = Buffer.from(`main() {\n${statement}\n}\n`, 'latin1');
      const refused = compile(scratchDir(t), bytes).status !== 0;
      const text = decoder.decode(bytes);
      const marked = tokenize(text).flat().filter((tok) => tok.scopes.some((s) => s.startsWith('invalid.')));
      assert.equal(marked.length > 0, refused,
        refused ? 'the compiler refuses this, the grammar marks nothing' : `the compiler takes this, the grammar marks ${JSON.stringify(marked.map((m) => m.text))}`);
    });
  }
});
