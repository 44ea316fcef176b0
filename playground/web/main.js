// The playground page: the script, bltin.def and vorn.toml in editors, checked by the compiler (in
// WebAssembly) as they change, with panes for what the command-line tools give.
import { autocompletion } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { bracketMatching, HighlightStyle, indentOnInput, syntaxHighlighting } from '@codemirror/language';
import { diagnosticCount, lintGutter, setDiagnostics } from '@codemirror/lint';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { Compartment, EditorState, Text } from '@codemirror/state';
import {
  drawSelection, EditorView, highlightActiveLine, hoverTooltip, keymap, lineNumbers,
} from '@codemirror/view';
import { tags } from '@lezer/highlight';

import { startCompiler } from './compiler.js';
import { textmateLanguage } from './highlight.js';
import { Player } from './player.js';
import { decodeShared, encodeShared, exampleOfFragment } from './share.js';

const $ = (id) => document.getElementById(id);
const optionLetters = { b: 0x08, e: 0x20, g: 0x04, p: 0x10 };

const style = HighlightStyle.define([
  { tag: tags.comment, color: '#6a737d', fontStyle: 'italic' },
  { tag: tags.string, color: '#22863a' },
  { tag: tags.special(tags.string), color: '#6f42c1', fontWeight: 'bold' },
  { tag: tags.escape, color: '#e36209' },
  { tag: tags.keyword, color: '#d73a49' },
  { tag: tags.operator, color: '#d73a49' },
  { tag: tags.number, color: '#005cc5' },
  { tag: tags.atom, color: '#005cc5' },
  { tag: tags.function(tags.variableName), color: '#6f42c1' },
  { tag: tags.labelName, color: '#e36209' },
  { tag: tags.invalid, color: '#b31d28', textDecoration: 'underline wavy' },
]);

// LSP positions (line, UTF-16 character) as document offsets.
function offsetOf(doc, p) {
  const line = doc.line(Math.min(p.line + 1, doc.lines));
  return Math.min(line.from + p.character, line.to);
}

function positionOf(doc, offset) {
  const line = doc.lineAt(offset);
  return { line: line.number - 1, character: offset - line.from };
}

// Bytes travel to and from the compiler as hex.
const fromHex = (hex) => Uint8Array.from({ length: hex.length / 2 }, (_, i) => parseInt(hex.substr(i * 2, 2), 16));
const toHex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

function hexView(hex) {
  const lines = [];
  for (let at = 0; at < hex.length / 2; at += 16) {
    const bytes = [];
    let ascii = '';
    for (let i = at; i < Math.min(at + 16, hex.length / 2); i++) {
      const b = parseInt(hex.substr(i * 2, 2), 16);
      bytes.push(hex.substr(i * 2, 2));
      ascii += b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.';
    }
    lines.push(`${at.toString(16).padStart(8, '0')}  ${bytes.join(' ').padEnd(47)}  ${ascii}`);
  }
  return lines.join('\n');
}

function headerView(h) {
  const flags = [];
  if (h.flags & 1) flags.push('big-endian');
  if (h.flags & 2) flags.push('length-prefixed strings');
  if (h.flags & 4) flags.push('encoded');
  return [
    ['flags', `0x${h.flags.toString(16).padStart(2, '0')}${flags.length ? ' (' + flags.join(', ') + ')' : ''}`],
    ['CRC-32', `0x${h.crc.toString(16).padStart(8, '0')}`],
    ['main entry', h.main],
    ['event entry', h.event],
    ['string area at', h.strings],
    ['record count', h.init],
    ['code size', h.codeSize],
    ['string area size', h.stringAreaSize],
  ];
}

async function main() {
  // Highlighting needs Oniguruma and the grammar compiled, which takes longer than the
  // compiler: the editor starts without it and is coloured when it is ready.
  const language = fetch('vorn.tmLanguage.json').then((r) => r.json())
    .then((grammar) => textmateLanguage(grammar, 'onig.wasm'));
  const [compiler, examples] = await Promise.all([
    startCompiler(),
    fetch('examples.json').then((r) => r.json()),
  ]);
  const highlighting = new Compartment();
  let last = null;  // the latest check's answer
  let checkedScript = null;  // the script text it checked
  let checkedSettings = null;  // and the vorn.toml

  // Completion opens by itself on a word, and after the "{" of a tag in a string.
  const completions = (context) => {
    const word = context.matchBefore(/[A-Za-z0-9_]*/);
    const afterBrace = context.state.sliceDoc(word.from - 1, word.from) === '{';
    if (word.from === word.to && !context.explicit && !afterBrace) return null;
    const items = compiler({ op: 'complete', ...positionOf(context.state.doc, context.pos) });
    if (!Array.isArray(items) || !items.length) return null;
    const tags = items.every((i) => i.kind === 'tag');
    if (word.from === word.to && !context.explicit && !tags) return null;  // a block's brace
    return {
      from: word.from,
      options: items.map((i) => ({ label: i.label, detail: i.detail || undefined, info: i.documentation || undefined,
        type: i.kind === 'function' ? 'function' : i.kind === 'tag' ? 'property' : 'variable' })),
      validFor: /^[A-Za-z0-9_]*$/,
    };
  };

  const hover = hoverTooltip((view, pos) => {
    const h = compiler({ op: 'hover', ...positionOf(view.state.doc, pos) });
    if (!h || !h.markdown) return null;
    const text = h.markdown;
    return {
      pos,
      create: () => {
        const dom = document.createElement('pre');
        dom.className = 'hover';
        dom.textContent = text.replace(/```\w*\n?/g, '');
        return { dom };
      },
    };
  });

  const common = [
    lineNumbers(), history(), drawSelection(), highlightActiveLine(), bracketMatching(), indentOnInput(),
    highlightSelectionMatches(), keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, indentWithTab]),
  ];
  let timer = null;
  const schedule = () => {
    clearTimeout(timer);
    timer = setTimeout(refresh, 0);  // once for the changes of one event
  };
  const changed = EditorView.updateListener.of((u) => { if (u.docChanged) schedule(); });

  const script = new EditorView({
    parent: $('script-editor'),
    state: EditorState.create({
      doc: '',
      extensions: [common, highlighting.of([]), syntaxHighlighting(style), lintGutter(),
        autocompletion({ override: [completions] }), hover, changed],
    }),
  });
  const side = (id) => new EditorView({
    parent: $(id),
    state: EditorState.create({ doc: '', extensions: [common, lintGutter(), changed] }),
  });
  const bltin = side('bltin-editor');
  const settings = side('settings-editor');
  const views = { 'bltin.def': bltin, 'vorn.toml': settings };
  let checks = 0;  // how many checks have been shown (for the benchmark)
  window.playground = { script, bltin, settings, compiler, check: () => last, checkedScript: () => checkedScript,
    checkedSettings: () => checkedSettings, checks: () => checks };

  const options = () => Object.entries(optionLetters).reduce((o, [l, bit]) => o | ($('opt-' + l).checked ? bit : 0), 0);
  const name = () => ($('name').value.trim() || 'script.src').replace(/[\\/]/g, '_');

  function load(state) {
    $('name').value = state.name || 'script.src';
    for (const l of Object.keys(optionLetters)) $('opt-' + l).checked = (state.options || '').includes(l);
    refresh({ script: state.script, bltin: state.bltin ?? examples[0].bltin, settings: state.settings ?? '' });
    // A project whose settings say something is shown with them open.
    if (state.settings?.trim()) $('settings-box').open = true;
  }

  // One transaction per editor: its new text (when one is loaded) with its diagnostics, so
  // that the editor lays itself out once. An editor whose text and (empty) diagnostics stay
  // as they are is left alone.
  function show(view, text, diags) {
    if (text === undefined && diags.length === 0 && diagnosticCount(view.state) === 0) return;
    const doc = text === undefined ? view.state.doc : Text.of(text.split('\n'));
    view.dispatch({
      ...(text === undefined ? {} : { changes: { from: 0, to: view.state.doc.length, insert: text } }),
      ...setDiagnostics(view.state, diags.map((d) => ({
        from: offsetOf(doc, d.range.start),
        to: Math.max(offsetOf(doc, d.range.start), offsetOf(doc, d.range.end)),
        severity: d.severity,
        message: d.message + (d.code ? ` [${d.code}]` : ''),
      }))),
    });
  }

  // Checks the script (and shows the result); with `replace`, checks and shows those texts.
  function refresh(replace) {
    const scriptText = replace ? replace.script : script.state.doc.toString();
    const bltinText = replace ? replace.bltin : bltin.state.doc.toString();
    const settingsText = replace ? replace.settings : settings.state.doc.toString();
    const open = document.querySelector('.pane.open').id.replace('tab-', '');
    last = compiler({ op: 'check', text: scriptText, bltin: bltinText, settings: settingsText, name: name(),
      options: options(), panes: [open] });
    checkedScript = scriptText;
    checkedSettings = settingsText;
    show(script, replace?.script, last.diagnostics);
    show(bltin, replace?.bltin, last.bltinError ? [last.bltinError] : []);
    show(settings, replace?.settings, last.settingsError ? [last.settingsError] : []);
    clearTimeout(timer);  // the texts just shown are the ones checked
    const problems = $('problems');
    problems.replaceChildren();
    const all = [...(last.settingsError ? [{ ...last.settingsError, file: 'vorn.toml' }] : []),
      ...(last.bltinError ? [{ ...last.bltinError, file: 'bltin.def' }] : []), ...last.diagnostics];
    // A problem, then its notes (where a clashing name was first defined): each line
    // takes the cursor to its place.
    const item = (file, range, kind, message) => {
      const li = document.createElement('li');
      li.className = kind;
      li.textContent = `${file || name()}:${range.start.line + 1}:${range.start.character + 1}: ${kind}: ${message}`;
      li.addEventListener('click', () => {
        const view = views[file] ?? script;
        view.dispatch({ selection: { anchor: offsetOf(view.state.doc, range.start) }, scrollIntoView: true });
        view.focus();
      });
      problems.append(li);
    };
    for (const d of all) {
      item(d.file, d.range, d.severity, d.message);
      for (const r of d.related || []) item(d.file, r.range, 'note', r.message);
    }
    $('problem-count').textContent = all.length ? String(all.length) : '';
    const b = last.build;
    $('tree').textContent = b?.tree ?? '';
    $('code').textContent = b?.code ?? '';
    $('command-line').textContent = b ? (b.ok ? `vorn_d ${flags()}${name()}: ${b.module.length / 2} bytes` : b.error)
      : last.settingsLine ?? 'The script cannot be compiled as it stands (see Problems).';
    $('download').disabled = !(b && b.ok);
    renderModule();
    saveFragment();
    checks++;
  }

  const flags = () => {
    const l = Object.keys(optionLetters).filter((k) => $('opt-' + k).checked).join('');
    return l ? `-${l} ` : '';
  };

  function renderModule() {
    const b = last && last.build;
    const table = $('header-fields');
    table.replaceChildren();
    if (!(b && b.ok)) {
      $('hex').textContent = '';
      $('dump').textContent = b ? b.error : '';
      return;
    }
    for (const [k, v] of headerView(b.header)) {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      th.textContent = k;
      const td = document.createElement('td');
      td.textContent = v;
      tr.append(th, td);
      table.append(tr);
    }
    // The hex of a large module is drawn only when its tab is open.
    $('hex').textContent = $('tab-module').classList.contains('open') ? hexView(b.module) : '';
    $('dump').textContent = b.dump ?? '';
  }

  let fragmentTimer = null;
  let lastFragment = null;
  function currentState() {
    return {
      script: script.state.doc.toString(),
      bltin: bltin.state.doc.toString(),
      settings: settings.state.doc.toString(),
      name: name(),
      options: Object.keys(optionLetters).filter((l) => $('opt-' + l).checked).join(''),
    };
  }
  // The URL follows the page's state, so that it can be bookmarked or shared as it is.
  function saveFragment() {
    clearTimeout(fragmentTimer);
    const from = location.hash;
    fragmentTimer = setTimeout(async () => {
      const fragment = '#' + (await encodeShared(currentState()));
      if (location.hash !== from) return;  // a link opened meanwhile wins
      lastFragment = fragment;
      window.history.replaceState(null, '', fragment);
    }, 200);
  }

  // Tabs
  for (const tab of document.querySelectorAll('[data-tab]')) {
    tab.addEventListener('click', () => {
      for (const t of document.querySelectorAll('[data-tab]')) t.classList.toggle('selected', t === tab);
      for (const p of document.querySelectorAll('.pane')) p.classList.toggle('open', p.id === 'tab-' + tab.dataset.tab);
      refresh();
    });
  }
  for (const l of Object.keys(optionLetters)) $('opt-' + l).addEventListener('change', () => refresh());
  $('name').addEventListener('input', schedule);

  const download = (bytes, file) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    a.download = file;
    a.click();
    URL.revokeObjectURL(a.href);
  };
  $('download').addEventListener('click', () => download(fromHex(last.build.module), name().replace(/\.[^.]*$/, '') + '.bin'));

  // Script files in the project's encoding: what a writer saves here opens in their editor
  // and compiles with the tools as it does on the page, and the other way round.
  const settingsNow = () => settings.state.doc.toString();
  $('save').addEventListener('click', () => {
    const r = compiler({ op: 'save', text: script.state.doc.toString(), settings: settingsNow(), name: name() });
    if (r.error) $('command-line').textContent = r.error;
    else download(fromHex(r.bytes), name());
  });
  $('open').addEventListener('change', async () => {
    const file = $('open').files[0];
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    $('open').value = '';
    const r = compiler({ op: 'open', bytes: toHex(bytes), settings: settingsNow(), name: file.name });
    if (r.error) {
      $('command-line').textContent = r.error;
      return;
    }
    select.value = '';
    $('name').value = file.name;
    refresh({ script: r.text, bltin: bltin.state.doc.toString(), settings: settingsNow() });
  });

  $('share').addEventListener('click', async () => {
    const url = location.href.split('#')[0] + '#' + (await encodeShared(currentState()));
    window.history.replaceState(null, '', url);
    $('share-url').value = url;
    $('share-url').hidden = false;
    $('share-url').select();
    try { await navigator.clipboard.writeText(url); } catch { /* the field shows it */ }
  });

  const select = $('examples');
  for (const ex of examples) {
    const o = document.createElement('option');
    o.value = ex.id;
    o.textContent = ex.title;
    select.append(o);
  }
  const loadExample = (id) => {
    const ex = examples.find((e) => e.id === id);
    if (!ex) return false;
    select.value = id;
    load({ script: ex.script, bltin: ex.bltin, settings: ex.settings, name: ex.name, options: '' });
    $('menus').value = ex.menus || 'choose';
    return true;
  };
  select.addEventListener('change', () => loadExample(select.value));

  const player = new Player(compiler, $('screen'), {
    typewriter: $('typewriter'), menus: $('menus'), fallback: $('fallback'), status: $('play-status'),
  });
  $('play').addEventListener('click', () => {
    for (const t of document.querySelectorAll('[data-tab]')) if (t.dataset.tab === 'play') t.click();
    player.start(script.state.doc.toString(), bltin.state.doc.toString(), name());
  });

  async function fromFragment() {
    if (location.hash === lastFragment) return;
    const shared = await decodeShared(location.hash);
    if (shared) {
      select.value = '';
      load(shared);
    } else if (!loadExample(exampleOfFragment(location.hash))) {
      loadExample(examples[0].id);
    }
  }
  window.addEventListener('hashchange', fromFragment);
  await fromFragment();
  $('version').textContent = 'vorn ' + compiler({ op: 'version' });
  document.body.dataset.readyAt = String(Math.round(performance.now()));  // for the benchmark
  document.body.dataset.ready = 'true';
  language.then((lang) => {
    script.dispatch({ effects: highlighting.reconfigure(lang) });
    document.body.dataset.highlightedAt = String(Math.round(performance.now()));
    document.body.dataset.highlighted = 'true';
  }, (e) => console.error('no highlighting:', e));
}

main().catch((e) => {
  document.body.dataset.ready = 'failed';
  $('command-line').textContent = 'The playground could not start: ' + e.message;
  throw e;
});
