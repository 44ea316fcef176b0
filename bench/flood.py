#!/usr/bin/env python3
"""String-pool flooding benchmark: literals chosen to share one hash, against random ones.

The pool's index once used an unkeyed hash that anyone could invert: 100,000 eight-byte
literals sharing one 32-bit hash made interning quadratic. This generates that input (as
an attacker would, by inverting that hash) next to 100,000 random eight-byte literals, and
times vorn_d on both. With a keyed hash the two take the same time.

    bench/flood.py --vorn build-bench/bin/vorn [--count 100000] [--runs 5]
"""

import argparse
import os
import random
import statistics
import subprocess
import tempfile
import time

M64 = (1 << 64) - 1
C1 = 0xFF51AFD7ED558CCD
C2 = 0xC4CEB9FE1A85EC53


def unkeyed_hash(b):
    """The former index hash, for eight-byte texts (one block, an empty tail)."""
    h = 0x9E3779B97F4A7C15 ^ len(b)
    w = int.from_bytes(b, "little")
    h = ((h ^ w) * C1) & M64
    h ^= h >> 32
    h = (h * C2) & M64
    h ^= h >> 29
    return (h ^ (h >> 32)) & 0xFFFFFFFF


def unshift(y, s):
    """Inverse of y = x ^ (x >> s) on 64 bits."""
    x = y
    for _ in range(64 // s + 1):
        x = y ^ (x >> s)
    return x


def colliding_block(target, rng):
    """Eight bytes whose unkeyed hash is `target`: every step but the last fold inverts."""
    high = rng.getrandbits(32)
    h = (high << 32) | (target ^ high)        # any 64-bit value that folds to target
    h = unshift(h, 29)
    h = (h * pow(C2, -1, 1 << 64)) & M64
    h = unshift(h, 32)
    h = (h * pow(C1, -1, 1 << 64)) & M64
    w = h ^ (0x9E3779B97F4A7C15 ^ 8)
    return w.to_bytes(8, "little")


def literal(b):
    """A source literal holding exactly the bytes b: the four bytes that end or start
    something in a literal are escaped, every other byte stands for itself. A double-byte
    lead byte takes the next byte raw, so one is never the last byte before an escape."""
    out = bytearray(b'"')
    i = 0
    while i < len(b):
        c = b[i]
        if 0x81 <= c <= 0x9F or 0xE0 <= c <= 0xFC:
            if i + 1 < len(b) and b[i + 1] != 0x0A:
                out += bytes([c, b[i + 1]])
                i += 2
                continue
            return None
        if c in b'"\\{':
            out += b"\\" + bytes([c])
        elif c == 0x0A:
            out += b"\\n"
        elif c == 0x0D:
            return None  # a CR before the line feed of an escape would read as a line end
        else:
            out.append(c)
        i += 1
    return bytes(out + b'"')


def program(blocks):
    lines = [b"main() {"]
    for b in blocks:
        lines.append(b"  print(" + literal(b) + b");")
    lines.append(b"}")
    return b"\n".join(lines) + b"\n"


def make(count, flood, seed):
    rng = random.Random(seed)
    target = rng.getrandbits(32)
    blocks, seen = [], set()
    while len(blocks) < count:
        b = colliding_block(target, rng) if flood else rng.getrandbits(64).to_bytes(8, "little")
        if b in seen or literal(b) is None:
            continue
        assert not flood or unkeyed_hash(b) == target
        seen.add(b)
        blocks.append(b)
    return program(blocks)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorn", required=True)
    ap.add_argument("--count", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    vorn = os.path.abspath(args.vorn)
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "bltin.def"), "w") as f:
            f.write("f -\n")
        print("%-36s %10s" % ("input (%d eight-byte literals)" % args.count, "median"))
        for name, flood in (("random", False), ("one shared unkeyed hash", True)):
            src = os.path.join(d, "flood.src" if flood else "random.src")
            with open(src, "wb") as f:
                f.write(make(args.count, flood, 1))
            times = []
            for _ in range(args.runs):
                t = time.perf_counter()
                subprocess.run(["vorn_d", src], executable=vorn, cwd=d, check=True)
                times.append(time.perf_counter() - t)
            print("%-36s %9.3fs" % (name, statistics.median(times)))


if __name__ == "__main__":
    main()
