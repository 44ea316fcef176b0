// The player in the page: runs the script with the machine of `vornkit play` (in the
// WebAssembly module) and shows what it prints the way a game would: colours, new lines
// and pages, a typewriter at the text's speed, a click-to-continue marker at key waits.
// Built-in calls are shown dimmed; a call whose value the code uses is answered by a click
// (a menu of buttons for a built-in named as a menu, else a value). After each answer the
// script is run again from the start with every answer so far: the machine is
// deterministic, so the new run repeats what is on the screen and goes on from there.

// xterm's first sixteen colours, which the palette names.
const xterm = ['#000000', '#cd0000', '#00cd00', '#cdcd00', '#0000ee', '#cd00cd', '#00cdcd', '#e5e5e5',
  '#7f7f7f', '#ff0000', '#00ff00', '#ffff00', '#5c5cff', '#ff00ff', '#00ffff', '#ffffff'];
const defaultMsPerChar = 10;
const msPerSpeedStep = 10;

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

export class Player {
  constructor(compiler, screen, controls) {
    this.compiler = compiler;
    this.screen = screen;
    this.controls = controls;  // { typewriter: checkbox, menus: input, fallback: input, status: element }
    this.generation = 0;
  }

  // Starts again from the beginning with `script` and `bltin`.
  start(script, bltin, name) {
    this.source = { text: script, bltin, name };
    this.answers = [];
    this.shown = 0;
    this.generation++;
    this.screen.replaceChildren();
    this.colour = null;
    this.msPerChar = defaultMsPerChar;
    this.line = null;
    this.status('playing');
    this.advance();
  }

  status(text) {
    this.controls.status.textContent = text;
    this.screen.dataset.state = text;
  }

  async advance() {
    const generation = this.generation;
    const menus = this.controls.menus.value.split(/[\s,]+/).filter(Boolean);
    const r = this.compiler({ op: 'play', ...this.source, answers: this.answers, menus,
      default: this.controls.fallback.value.trim() || '0' });
    if (r.errors) {
      for (const e of r.errors) this.screen.append(el('div', 'play-error', e));
      this.status('the script does not compile');
      return;
    }
    for (; this.shown < r.events.length; this.shown++) {
      await this.show(r.events[this.shown]);
      if (generation !== this.generation) return;
    }
    if (r.question) {
      this.ask(r.question, generation);
      return;
    }
    const where = r.line > 0 ? `line ${r.line}, code position ${r.position}` : `code position ${r.position}`;
    if (r.outcome === 'finished') {
      this.endLine();
      this.screen.append(el('div', 'play-end', 'The end.'));
      this.status('finished');
    } else {
      this.endLine();
      this.screen.append(el('div', 'play-error', `${r.outcome.replace('-', ' ')} (${where}): ${r.message}`));
      this.status('stopped');
    }
  }

  currentLine() {
    if (!this.line) {
      this.line = el('div', 'play-line');
      this.screen.append(this.line);
    }
    return this.line;
  }

  endLine() {
    this.line = null;
  }

  note(className, text) {
    if (this.line && this.line.childNodes.length) this.endLine();
    this.screen.append(el('div', className, text));
  }

  async show(e) {
    if (e.call !== undefined) this.note('play-call', e.call + (e.value !== undefined ? ` = ${e.value}` : ''));
    else if (e.warning !== undefined) this.note('play-warning', `! ${e.warning} [${e.kind}]`);
    else {
      for (const p of e.print) await this.piece(p);
      if (e.newline) this.endLine();
    }
    this.screen.scrollTop = this.screen.scrollHeight;
  }

  async piece(p) {
    switch (p.kind) {
      case 'text': return this.type(p.text);
      case 'newline': this.currentLine(); this.endLine(); return;
      case 'newpage': this.screen.replaceChildren(); this.endLine(); return;
      case 'keywait': {
        await this.keyWait();
        if (p.a === 1) this.endLine();
        if (p.a === 2) { this.screen.replaceChildren(); this.endLine(); }
        return;
      }
      case 'colour': this.colour = xterm[p.a]; return;
      case 'colour24': this.colour = `rgb(${p.a}, ${p.b}, ${p.c})`; return;
      case 'defaultcolour': this.colour = null; return;
      case 'speed': this.msPerChar = p.a * msPerSpeedStep; return;
      case 'defaultspeed': this.msPerChar = defaultMsPerChar; return;
      case 'marker': this.currentLine().append(el('span', 'play-marker', p.text)); return;
    }
  }

  async type(text) {
    const span = el('span', 'play-text');
    if (this.colour) span.style.color = this.colour;
    this.currentLine().append(span);
    const generation = this.generation;
    if (!this.controls.typewriter.checked || this.msPerChar === 0) {
      span.textContent = text;
      return;
    }
    for (const ch of text) {
      span.textContent += ch;
      await new Promise((resolve) => setTimeout(resolve, this.msPerChar));
      if (generation !== this.generation || !this.controls.typewriter.checked) {
        if (generation === this.generation) span.textContent = text;
        return;
      }
    }
  }

  keyWait() {
    const marker = el('button', 'play-keywait', '▼');
    marker.title = 'Continue';
    this.currentLine().append(marker);
    this.status('waiting for a click');
    return new Promise((resolve) => {
      marker.addEventListener('click', () => {
        marker.replaceWith(el('span', 'play-keywait-done', '▼'));
        this.status('playing');
        resolve();
      }, { once: true });
    });
  }

  ask(q, generation) {
    this.endLine();
    const box = el('div', 'play-question');
    box.append(el('div', 'play-call', q.call));
    const answer = (value) => {
      if (generation !== this.generation) return;
      box.remove();
      this.answers.push(value);
      this.status('playing');
      this.advance();
    };
    if (q.menu.length) {
      q.menu.forEach((pieces, i) => {
        const b = el('button', 'play-choice');
        for (const p of pieces) if (p.kind === 'text' || p.kind === 'marker') b.append(p.text);
        b.addEventListener('click', () => answer(String(i)));
        box.append(b);
      });
    } else {
      const input = el('input', 'play-value');
      input.value = q.default;
      input.setAttribute('aria-label', 'answer');
      const ok = el('button', 'play-answer', 'Answer');
      const send = () => answer(input.value.trim() || q.default);
      ok.addEventListener('click', send);
      input.addEventListener('keydown', (e) => { if (e.key === 'Enter') send(); });
      box.append(input, ok);
    }
    this.screen.append(box);
    this.screen.scrollTop = this.screen.scrollHeight;
    this.status('waiting for an answer');
  }
}
