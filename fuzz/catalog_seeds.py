#!/usr/bin/env python3
"""Seeds for catalog_fuzz.cpp: the translation files vornkit strings writes for the example
scripts, untranslated and translated (each text's translation is the text upper-cased), in
PO, CSV and JSON, each with its format byte in front and once more with the byte that
reads it as all three; then every file of fuzz/catalog-regressions/.

    fuzz/catalog_seeds.py OUT_DIR      (with build/bin/vornkit built)
"""
import csv
import io
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def translated(fmt, text):
    if fmt == "po":
        out, msgid = [], ""
        for line in text.splitlines():
            if line.startswith("msgid "):
                msgid = json.loads(line[6:])
            elif line == 'msgstr ""' and msgid:
                line = "msgstr " + json.dumps(msgid.upper().replace("{K}", "{k}").replace("{NL}", "{nl}"),
                                              ensure_ascii=False)
            out.append(line)
        return "\n".join(out) + "\n"
    if fmt == "csv":
        rows = list(csv.reader(io.StringIO(text, newline="")))
        buf = io.StringIO()
        csv.writer(buf).writerows([rows[0]] + [r[:5] + [r[4].upper()] for r in rows[1:]])
        return buf.getvalue()
    doc = json.loads(text)
    return json.dumps({s["id"]: s["text"].upper() for s in doc["strings"]}, ensure_ascii=False)


def main():
    out = pathlib.Path(sys.argv[1])
    with tempfile.TemporaryDirectory() as tmp:
        for f in (ROOT / "examples").iterdir():
            shutil.copy(f, tmp)
        scripts = sorted(p.name for p in pathlib.Path(tmp).glob("*.src"))
        for byte, fmt in enumerate(["po", "csv", "json"]):
            plain = subprocess.run([ROOT / "build" / "bin" / "vornkit", "strings", "--format", fmt, "--language", "fr",
                                    *scripts], cwd=tmp, check=True, capture_output=True).stdout.decode()
            for name, text in (("plain", plain), ("translated", translated(fmt, plain))):
                for first in (byte, 0xFF):
                    (out / f"{name}-{fmt}-{first}").write_bytes(bytes([first]) + text.encode())
    for f in (HERE / "catalog-regressions").iterdir():
        shutil.copy(f, out)


if __name__ == "__main__":
    main()
