#!/usr/bin/env python3
"""The UTF-8 warning of vornkit check on real Japanese prose: the text of Debian's Japanese
manual pages (manpages-ja), a line per string, as scripts saved in Shift_JIS (not one
warning) and in UTF-8 (a warning for every script, at its first string of Japanese).

usage: encoding_corpus_test.py VORNKIT
"""
import gzip
import json
import pathlib
import re
import subprocess
import sys
import tempfile

PAGES = pathlib.Path("/usr/share/man/ja")
SCRIPTS = 60  # manual pages, one script each
LONGEST = 60  # characters of a line kept in one string


def prose(page):
    """The page's lines of text: troff requests and escapes dropped, and the characters a
    string literal would read otherwise (quotes, backslashes, tag braces) left out."""
    lines = []
    with gzip.open(page, "rt", encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith((".", "'")):
                continue
            line = re.sub(r"\\f[BIRP]|\\\(..|\\.", "", line)
            line = "".join(c for c in line if c.isprintable() and c not in '"\\{}')
            line = line.strip()[:LONGEST]
            if line:
                lines.append(line)
    return lines


def main():
    vornkit = sys.argv[1]
    pages = sorted(PAGES.glob("man*/*.gz"))
    if len(pages) < SCRIPTS:
        sys.exit("too few Japanese manual pages in %s: tools/deps installs manpages-ja" % PAGES)
    with tempfile.TemporaryDirectory(prefix="vorn-encoding-") as top:
        top = pathlib.Path(top)
        for form in ("sjis", "utf8"):
            (top / form).mkdir()
            (top / form / "bltin.def").write_text("say v\n")
        lines = japanese = 0
        for n, page in enumerate(pages[:SCRIPTS]):
            text = []
            for line in prose(page):
                try:
                    line.encode("cp932")
                except UnicodeEncodeError:
                    continue  # a character Shift_JIS lacks: the Shift_JIS form could not hold it
                text.append(line)
            lines += len(text)
            japanese += any(ord(c) > 0x7F for c in "".join(text))
            script = "main() {\n" + "".join('    say("%s");\n' % t for t in text) + "}\n"
            name = "page%02d.src" % n
            (top / "sjis" / name).write_bytes(script.encode("cp932"))
            (top / "utf8" / name).write_bytes(script.encode("utf-8"))

        def warnings(form):
            r = subprocess.run([vornkit, "check", "--format", "json", "-W", "no-all", "-W", "encoding", "."],
                               cwd=top / form, capture_output=True)
            # Read as Shift_JIS, UTF-8 text may well not compile (a character's last byte can
            # take the closing quote with it): errors are expected there, not a failure to run.
            if r.returncode not in ((0,) if form == "sjis" else (0, 1)):
                sys.exit("vornkit check on the %s scripts: status %d\n%s" % (form, r.returncode, r.stderr.decode()))
            return json.loads(r.stdout)

        failures = []
        sjis = warnings("sjis")
        if sjis:
            failures.append("%d warnings on Shift_JIS text, first: %s" % (len(sjis), sjis[0]))
        utf8 = {w["file"] for w in warnings("utf8") if w["code"] == "encoding"}
        missed = japanese - len(utf8)
        if missed:
            failures.append("%d of %d UTF-8 scripts with Japanese text not warned about" % (missed, japanese))
        print("%d lines of prose in %d scripts (%d with Japanese text): %d warnings as Shift_JIS, %d as UTF-8"
              % (lines, SCRIPTS, japanese, len(sjis), len(utf8)))
        if lines < 2000 or japanese < SCRIPTS // 2:
            failures.append("too little text to measure")
        for f in failures:
            print("FAIL:", f)
        sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
