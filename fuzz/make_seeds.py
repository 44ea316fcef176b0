#!/usr/bin/env python3
"""Turns the end-to-end case tables (tests/cases/*.vcase) and the example scripts into
seed inputs for the fuzz harness (layout: see harness.cpp).

    make_seeds.py [--cases DIR] [--examples DIR] [--max-size BYTES] OUT_DIR

Each case that compiles a source gives one seed: the option byte from its command line
(the letters before the source name; restricted mode unless argv[0] is exactly "vorn_d";
0x80 when the case has no bltin.def), the case's bltin.def (empty by default) and its
source. Seeds larger than --max-size are skipped, identical seeds are written once.
"""
import argparse
import hashlib
import os
import re
import sys

OPTION_BITS = {"t": 0x01, "d": 0x02, "g": 0x04, "b": 0x08, "p": 0x10, "e": 0x20}
RESTRICTED = 0x40
NO_DEF = 0x80
NAMED = {"file", "nofile", "out", "module", "hex", "absent", "status", "dir"}
BODYLESS = {"nofile", "absent", "status", "dir"}


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 >= len(text):
            out.append(ord(c))  # text was decoded as latin-1: one character per byte
            i += 1
            continue
        e = text[i + 1]
        i += 2
        if e == "x":
            out.append(int(text[i:i + 2], 16))
            i += 2
        else:
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\"}.get(e, ("\\" + e).encode())
    return bytes(out)


def expand_repeats(text):
    def one(m):
        return m.group(2) * int(m.group(1))
    return re.sub(r"\{\{(\d+)\*(.*?)\}\}", one, text, flags=re.S)


def finish(lines, flags):
    while lines and (lines[-1] == b"" or lines[-1].startswith(b"#")):
        lines.pop()
    data = b"".join(l + b"\n" for l in lines)
    if "noeol" in flags and data:
        data = data[:-1]
    if "rep" in flags:
        # Case files are bytes; latin-1 keeps every byte as one character through the regex.
        data = expand_repeats(data.decode("latin-1")).encode("latin-1")
    if "esc" in flags:
        data = unescape(data.decode("latin-1"))
    return data


def load_cases(path):
    """Yields dicts: name, argv0, args, files {name: bytes}, nofile set, dirs set."""
    cases = []
    cur = None
    section = None  # (kind, name, flags, lines)

    def close():
        nonlocal section
        if section is not None:
            kind, name, flags, lines = section
            if kind == "file":
                cur["files"][name] = finish(lines, flags)
        section = None

    with open(path, "rb") as f:
        raw = f.read().split(b"\n")
    if raw and raw[-1] == b"":
        raw.pop()
    for line in raw:
        if line.startswith(b"=== "):
            close()
            cur = {"name": line[4:].decode("utf-8", "replace"), "argv0": "vorn_d", "args": ["prog.src"],
                   "files": {}, "nofile": set(), "dirs": set()}
            cases.append(cur)
            continue
        if cur is None:
            continue
        if line.startswith(b"--- "):
            close()
            words = line[4:].decode("utf-8", "replace").split()
            kind = words[0]
            k = 1
            name = None
            if kind in NAMED:
                name = words[1]
                k = 2
            flags = set(words[k:])
            if kind == "nofile":
                cur["nofile"].add(name)
            elif kind == "dir":
                cur["dirs"].add(name)
            if kind not in BODYLESS:
                section = (kind, name, flags, [])
            continue
        if section is not None:
            section[3].append(line)
            continue
        text = line.decode("utf-8", "replace")
        if text.startswith("args:"):
            cur["args"] = text[5:].split()
        elif text.startswith("argv0:"):
            w = text[6:].split()
            cur["argv0"] = w[0] if w else ""
    close()
    return cases


def seed_of(case):
    """The harness input for a case, or None when the case compiles no source."""
    args = case["args"]
    bits = 0
    i = 0
    while i < len(args) and args[i].startswith("-"):
        bits |= OPTION_BITS.get(args[i][1:2], 0)
        i += 1
    src_name = args[i] if i < len(args) else None
    files = case["files"]
    if src_name not in files:
        src_name = "prog.src" if "prog.src" in files else None
    if src_name is None:
        return None
    if case["argv0"] != "vorn_d":
        bits |= RESTRICTED
    if "bltin.def" in case["nofile"] or "bltin.def" in case["dirs"]:
        bits |= NO_DEF
    bltin = b"" if bits & NO_DEF else files.get("bltin.def", b"")
    if len(bltin) > 0xFFFF:
        return None
    return bytes([bits]) + len(bltin).to_bytes(2, "little") + bltin + files[src_name]


def slug(text):
    return re.sub(r"[^A-Za-z0-9]+", "-", text).strip("-").lower()[:60]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--cases", default=os.path.join(root, "tests", "cases"))
    ap.add_argument("--examples", default=os.path.join(root, "examples"))
    ap.add_argument("--max-size", type=int, default=64 * 1024)
    a = ap.parse_args()

    seeds = []  # (name, bytes)
    for fn in sorted(os.listdir(a.cases)):
        if fn.endswith(".vcase"):
            for case in load_cases(os.path.join(a.cases, fn)):
                data = seed_of(case)
                if data is not None:
                    seeds.append((fn[:-6] + "-" + slug(case["name"]), data))
    if os.path.isdir(a.examples):
        def_path = os.path.join(a.examples, "bltin.def")
        bltin = open(def_path, "rb").read() if os.path.exists(def_path) else b""
        for fn in sorted(os.listdir(a.examples)):
            if fn.endswith(".src"):
                src = open(os.path.join(a.examples, fn), "rb").read()
                for bits, tag in ((0x00, ""), (0x03, "-td"), (RESTRICTED, "-restricted")):
                    seeds.append(("example-" + fn[:-4] + tag, bytes([bits]) + len(bltin).to_bytes(2, "little") + bltin + src))

    os.makedirs(a.out, exist_ok=True)
    seen = set()
    written = skipped_big = dups = 0
    for name, data in seeds:
        if len(data) > a.max_size:
            skipped_big += 1
            continue
        h = hashlib.sha1(data).hexdigest()
        if h in seen:
            dups += 1
            continue
        seen.add(h)
        with open(os.path.join(a.out, "%s-%s.bin" % (name, h[:8])), "wb") as f:
            f.write(data)
        written += 1
    print("seeds: %d written, %d duplicates, %d over %d bytes" % (written, dups, skipped_big, a.max_size))
    return 0 if written else 1


if __name__ == "__main__":
    sys.exit(main())
