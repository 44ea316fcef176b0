// Highlighting by the editor package's TextMate grammar, run by vscode-textmate with the
// Oniguruma engine as the editor runs it, so the page colours a script exactly as the
// editor does. Each line is tokenised once; its scopes are mapped to CodeMirror's tags.
import { StreamLanguage } from '@codemirror/language';
import { tags } from '@lezer/highlight';
import * as onig from 'vscode-oniguruma';
import * as vsctm from 'vscode-textmate';

// The first of these prefixes that one of a token's scopes matches decides its tag: a
// quote is a string's before it is punctuation, a digit in a tag the tag's.
const scopeTags = [
  ['invalid', 'invalid'],
  ['comment', 'comment'],
  ['constant.character.escape', 'escape'],
  ['entity.name.tag', 'tagName'],
  ['punctuation.definition.tag', 'tagPunctuation'],
  ['meta.tag', 'tagPunctuation'],
  ['string', 'string'],
  ['keyword.operator', 'operator'],
  ['keyword', 'keyword'],
  ['constant.numeric', 'number'],
  ['constant.language', 'atom'],
  ['entity.name.function', 'function'],
  ['entity.name.label', 'labelName'],
  ['punctuation', 'punctuation'],
];

const tokenTable = {
  invalid: tags.invalid,
  comment: tags.comment,
  escape: tags.escape,
  tagName: tags.special(tags.string),
  tagPunctuation: tags.special(tags.string),
  string: tags.string,
  operator: tags.operator,
  keyword: tags.keyword,
  number: tags.number,
  atom: tags.atom,
  function: tags.function(tags.variableName),
  labelName: tags.labelName,
  punctuation: tags.punctuation,
};

export function tagOfScopes(scopes) {
  for (const [prefix, tag] of scopeTags) {
    if (scopes.some((s) => s === prefix || s.startsWith(prefix + '.'))) return tag;
  }
  return null;
}

export async function textmateLanguage(grammar, onigWasmUrl) {
  await onig.loadWASM(await (await fetch(onigWasmUrl)).arrayBuffer());
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (sources) => new onig.OnigScanner(sources),
      createOnigString: (text) => new onig.OnigString(text),
    }),
    loadGrammar: async (scopeName) => (scopeName === grammar.scopeName ? grammar : null),
  });
  const tm = await registry.loadGrammar(grammar.scopeName);

  return StreamLanguage.define({
    name: 'vorn',
    startState: () => ({ stack: vsctm.INITIAL, tokens: [], next: 0 }),
    copyState: (s) => ({ ...s }),
    blankLine: (s) => {
      s.stack = tm.tokenizeLine('', s.stack).ruleStack;
    },
    token(stream, s) {
      if (stream.sol()) {
        const r = tm.tokenizeLine(stream.string, s.stack);
        s.stack = r.ruleStack;
        s.tokens = r.tokens;
        s.next = 0;
      }
      while (s.next < s.tokens.length && s.tokens[s.next].endIndex <= stream.pos) s.next++;
      const t = s.tokens[s.next];
      if (!t) {
        stream.skipToEnd();
        return null;
      }
      stream.pos = Math.min(stream.string.length, Math.max(t.endIndex, stream.pos + 1));
      return tagOfScopes(t.scopes);
    },
    tokenTable,
    languageData: { commentTokens: { line: '//', block: { open: '/*', close: '*/' } } },
  });
}
