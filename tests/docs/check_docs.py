#!/usr/bin/env python3
"""Checks the user documentation in docs/ against the tools it describes.

1. Every error message that the compiler's sources can produce is explained in the guide's
   "Error messages" section: the messages are read out of the sources, so a message added
   there without an entry in the guide fails this test.
2. Every example script in the guide does what the guide says: a ```vorn block compiles,
   or, after <!-- error: TEXT -->, fails with the one line "prog.src: TEXT"; a ```sh block
   after <!-- stderr: LINE --> prints exactly that line on standard error and fails.
   <!-- options: ... --> gives compiler options for the next script; a ```bltin.def block
   gives the built-ins for the next script (otherwise examples/bltin.def is used).

3. Every shell transcript in the docs (a ```console block: "$ command" lines, each followed
   by the output it prints, where a line "..." stands for any number of lines) prints what
   it shows, run in a scratch folder per document that holds examples/bltin.def and the files
   the document gives with <!-- file: NAME --> before a fenced block.

4. Every link between the documents (and from the README into docs/) reaches an existing file
   and, with a #fragment, an existing heading.

5. The diagnostics reference (docs/diagnostics.md) lists exactly the codes of the compiler's
   table of diagnostics (src/core/ground/diagnostics.def), each with its kind and format.

Usage: check_docs.py VORN_D SOURCE_DIR VORNKIT
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []


def fail(msg):
    failures.append(msg)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def unescape(literal):
    return bytes(literal, "utf-8").decode("unicode_escape")


def call_arguments(text, name):
    """The argument text of every call of `name` in `text` (balanced parentheses)."""
    for m in re.finditer(r"\b%s\s*\(" % re.escape(name), text):
        depth, i = 1, m.end()
        in_str = False
        while i < len(text) and depth:
            c = text[i]
            if in_str:
                if c == "\\":
                    i += 1
                elif c == '"':
                    in_str = False
            elif c == '"':
                in_str = True
            elif c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
            i += 1
        yield text[m.end():i - 1]


def literals(text):
    return [unescape(s) for s in re.findall(r'"((?:[^"\\]|\\.)*)"', text)]


def message_fragments(src):
    """Fixed parts of every message the compiler prints, as found in its sources."""
    frags = {}  # fragment -> where it was found

    def add(fragment, where):
        fragment = fragment.strip().strip('"').strip()
        if fragment:
            frags.setdefault(fragment, where)

    def from_calls(relpath, names):
        text = read(os.path.join(src, relpath))
        found = False
        for name in names:
            for args in call_arguments(text, name):
                for lit in literals(args):
                    add(lit, relpath)
                    found = True
        return found

    # The table of diagnostics holds the library's messages; the command line adds its own.
    # Warnings and the built-in builder's refusal are never the command line's: the
    # diagnostics reference has them.
    for _, code, kind, fmt in diagnostic_table(src):
        if kind == "Warning" or code == "invalid-builtin-name":
            continue
        for piece in re.split(r"\{\d+(?::shown)?\}", fmt):
            add(piece, "core/ground/diagnostics.def")
    # core/module is not among them: its reader's faults are vornkit dump's, not the compiler's.
    core = ["core/" + d for d in ["scanner", "parser", "codegen", "builtins", "output", "compilation"]]
    for d in core + ["file", "driver"]:
        for root, _, files in os.walk(os.path.join(src, d)):
            for f in sorted(files):
                if f.endswith((".cpp", ".h", ".ll", ".y")):
                    rel = os.path.relpath(os.path.join(root, f), src)
                    # Definitions of the error helpers themselves pass names, not texts.
                    from_calls(rel, ["scanError", "semanticError", "throwError", "yyerror", "fail", "readAll"])
                    text = read(os.path.join(src, rel))
                    # Messages handed to the error line directly by the driver.
                    for m in re.finditer(r'(?:failure|e\.message = e\.text) = "([^"]+)"', text):
                        add(m.group(1), rel)
                    for m in re.finditer(r'return "([^"]+)";', text):
                        if rel.startswith("driver"):
                            add(m.group(1), rel)
                    for m in re.finditer(r'fprintf\(stderr, "([^"]+)"', text):
                        msg = unescape(m.group(1))
                        if msg != "%s: %s\n":
                            add(msg.split("%")[0], rel)
    # The parser's two messages. A syntax error is reported by the grammar itself (its
    # "custom" error setting) with the words of the table of diagnostics; the parser
    # generator's own words remain for its stack running out, which parser.y passes on.
    parser = read(os.path.join(src, "core", "parser", "parser.y"))
    if not re.search(r"%define\s+parse\.error\s+custom", parser) or "DiagId::SyntaxError" not in parser:
        fail("parser.y no longer reports its syntax errors itself: update this test and the guide")
    add("syntax error", "parser/parser.y")
    add("memory exhausted", "parser/parser.y")
    return frags


def diagnostic_table(src):
    """(id, code, kind, format) of every entry of the compiler's table of diagnostics."""
    text = read(os.path.join(src, "core", "ground", "diagnostics.def"))
    entries = re.findall(r'^VORN_DIAGNOSTIC\((\w+), "([^"]+)", (\w+), "((?:[^"\\]|\\.)*)"\)\s*$', text, re.M)
    if len(entries) != len(re.findall(r"^VORN_DIAGNOSTIC\(", text, re.M)):
        fail("diagnostics.def has an entry this test cannot read")
    return [(i, c, k, unescape(f)) for i, c, k, f in entries]


def check_diagnostics(root, src):
    table = diagnostic_table(src)
    if len(table) < 10:
        fail("found only %d diagnostics in the table: the extraction is broken" % len(table))
    ref = section(read(os.path.join(root, "docs", "diagnostics.md")), "Codes")
    documented = {}
    for m in re.finditer(r"^\| `([^`]+)` \| (\w+) \| `(.*)` \|\s*$", ref, re.M):
        if m.group(1) in documented:
            fail("docs/diagnostics.md lists %s twice" % m.group(1))
        documented[m.group(1)] = (m.group(2), m.group(3))
    codes = set()
    for _, code, kind, fmt in table:
        if code in codes:
            fail("diagnostics.def has the code %s twice" % code)
        codes.add(code)
        if code not in documented:
            fail("diagnostic %s is not in docs/diagnostics.md" % code)
        elif documented[code] != (kind, fmt):
            fail("docs/diagnostics.md gives %s as %r, the table as %r" % (code, documented[code], (kind, fmt)))
    for code in sorted(set(documented) - codes):
        fail("docs/diagnostics.md lists %s, which the compiler does not have" % code)


def section(text, title):
    m = re.search(r"^## %s\s*$(.*?)(?=^## |\Z)" % re.escape(title), text, re.M | re.S)
    return m.group(1) if m else ""


def check_messages(guide, src):
    errors = section(guide, "Error messages")
    if not errors:
        fail('the guide has no "## Error messages" section')
        return
    frags = message_fragments(src)
    if len(frags) < 10:
        fail("found only %d messages in the sources: the extraction is broken" % len(frags))
    for frag, where in sorted(frags.items()):
        if frag not in errors:
            fail("message %r (from %s) is not explained in the guide's error list" % (frag, where))


def examples(guide):
    """(kind, body, directives, line) for every example the guide runs."""
    pending = {}
    lines = guide.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        m = re.match(r"<!--\s*(error|stderr|options):\s?(.*?)\s*-->\s*$", line)
        if m:
            pending[m.group(1)] = m.group(2)
        fence = re.match(r"```(\S*)\s*$", line)
        if fence:
            lang = fence.group(1)
            start = i + 1
            i += 1
            while i < len(lines) and lines[i].rstrip() != "```":
                i += 1
            body = "\n".join(lines[start:i]) + "\n"
            if lang == "bltin.def":
                pending["bltin"] = body
            elif lang == "vorn" or (lang == "sh" and "stderr" in pending):
                yield lang, body, pending, start
                pending = {}
        i += 1


def check_examples(guide, vorn_d, src):
    default_bltin = read(os.path.join(src, "..", "examples", "bltin.def"))
    bindir = os.path.dirname(os.path.abspath(vorn_d))
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
    count = 0
    for lang, body, d, line in examples(guide):
        count += 1
        where = "guide line %d" % line
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "bltin.def"), "w", encoding="utf-8") as f:
                f.write(d.get("bltin", default_bltin))
            if lang == "vorn":
                with open(os.path.join(tmp, "prog.src"), "wb") as f:
                    f.write(body.encode("utf-8"))
                args = ["vorn_d"] + d.get("options", "").split() + ["prog.src"]
                r = subprocess.run(args, executable=os.path.abspath(vorn_d), cwd=tmp,
                                   capture_output=True)
                want = "prog.src: %s\n" % d["error"] if "error" in d else ""
            else:
                r = subprocess.run(["sh", "-e", "-c", body], cwd=tmp, env=env, capture_output=True)
                want = d["stderr"] + "\n"
            got = r.stderr.decode("utf-8", "replace")
            if got != want:
                fail("%s: expected stderr %r, got %r" % (where, want, got))
            elif bool(want) != (r.returncode != 0):
                fail("%s: exit status %d does not fit the expected outcome" % (where, r.returncode))
            elif not want and not os.path.exists(os.path.join(tmp, "prog.bin")):
                fail("%s: compiled, but no module was written" % where)
    if count == 0:
        fail("no example scripts found in the guide")


def output_matches(want, got):
    """`want` lines against `got` lines; a want line "..." takes any number of lines."""
    if not want:
        return not got
    if want[0] == "...":
        return any(output_matches(want[1:], got[i:]) for i in range(len(got) + 1))
    return bool(got) and want[0] == got[0] and output_matches(want[1:], got[1:])


def transcripts(text):
    """(files, commands) in document order: ("file", name, body) and ("run", cmd, lines, line)."""
    lines = text.split("\n")
    pending_file = None
    i = 0
    while i < len(lines):
        m = re.match(r"<!--\s*file:\s*(\S+)\s*-->\s*$", lines[i])
        if m:
            pending_file = m.group(1)
        fence = re.match(r"```(\S*)\s*$", lines[i])
        if fence:
            start = i + 1
            i += 1
            while i < len(lines) and lines[i].rstrip() != "```":
                i += 1
            block = lines[start:i]
            if pending_file:
                yield ("file", pending_file, "\n".join(block) + "\n")
                pending_file = None
            elif fence.group(1) == "console":
                cmd = None
                for n, l in enumerate(block):
                    if l.startswith("$ "):
                        if cmd:
                            yield ("run", cmd[0], cmd[1], cmd[2])
                        cmd = (l[2:], [], start + n + 1)
                    elif cmd:
                        cmd[1].append(l)
                if cmd:
                    yield ("run", cmd[0], cmd[1], cmd[2])
        i += 1


def check_transcripts(root, bindirs):
    default_bltin = read(os.path.join(root, "examples", "bltin.def"))
    env = dict(os.environ, PATH=os.pathsep.join(bindirs + [os.environ.get("PATH", "")]), LC_ALL="C")
    for doc in sorted(f for f in os.listdir(os.path.join(root, "docs")) if f.endswith(".md")):
        text = read(os.path.join(root, "docs", doc))
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "bltin.def"), "w", encoding="utf-8") as f:
                f.write(default_bltin)
            for item in transcripts(text):
                if item[0] == "file":
                    with open(os.path.join(tmp, item[1]), "w", encoding="utf-8") as f:
                        f.write(item[2])
                    continue
                _, cmd, want, line = item
                r = subprocess.run(["sh", "-c", cmd], cwd=tmp, env=env, capture_output=True)
                got = r.stdout.decode("utf-8", "replace").split("\n")
                if got and got[-1] == "":
                    got.pop()
                while want and want[-1] == "":
                    want = want[:-1]
                if r.returncode != 0:
                    fail("%s line %d: `%s` failed (%d): %s" % (doc, line, cmd, r.returncode,
                                                             r.stderr.decode("utf-8", "replace").strip()))
                elif not output_matches(want, got):
                    fail("%s line %d: `%s` printed\n%s\ninstead of\n%s" % (doc, line, cmd, "\n".join(got), "\n".join(want)))


def heading_anchors(text):
    """The anchors a Markdown renderer makes from the headings, as GitHub spells them."""
    anchors = set()
    in_fence = False
    for line in text.split("\n"):
        if line.startswith("```"):
            in_fence = not in_fence
        m = re.match(r"#{1,6} (.*)$", line)
        if m and not in_fence:
            slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
            anchors.add(slug)
    return anchors


def check_links(root):
    docs = [os.path.join(root, "README.md")] + [os.path.join(root, "docs", f)
                                                for f in sorted(os.listdir(os.path.join(root, "docs")))
                                                if f.endswith(".md")]
    for doc in docs:
        text = read(doc)
        prose = re.sub(r"```.*?```", "", text, flags=re.S)
        for target in re.findall(r"\]\(([^)\s]+)\)", prose):
            if re.match(r"[a-z]+:", target):
                continue  # an address on the web
            path, _, fragment = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
            name = os.path.relpath(doc, root)
            if not os.path.exists(dest):
                fail("%s: link to %s, which does not exist" % (name, target))
            elif fragment and fragment not in heading_anchors(read(dest)):
                fail("%s: link to %s, which has no heading #%s" % (name, target, fragment))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    vorn_d, root, vornkit = sys.argv[1], sys.argv[2], sys.argv[3]
    guide = read(os.path.join(root, "docs", "writers-guide.md"))
    src = os.path.join(root, "src")
    check_messages(guide, src)
    check_diagnostics(root, src)
    check_examples(guide, vorn_d, src)
    bindirs = sorted({os.path.dirname(os.path.abspath(p)) for p in (vorn_d, vornkit)})
    check_transcripts(root, bindirs)
    check_links(root)
    for f in failures:
        print("FAIL: " + f)
    if failures:
        sys.exit(1)
    print("docs: messages, diagnostic codes, examples, transcripts and links agree with the tools")


if __name__ == "__main__":
    main()
