#!/usr/bin/env python3
"""Translation update benchmark: `vornkit strings --update` on a function whose strings all
changed, against msgmerge on the same files.

First, one function holds COUNT strings ("The keeper lights lamp 17 of the north tower ..."), all
translated in a PO file; then every one of them changes a word, so that each has a new ID
and its translation can only be found by the closeness of the texts. Both tools bring the
PO file up to date (msgmerge from the template `vornkit strings` writes for the new
script); for each the table gives the median time, the peak memory, how many strings got
a fuzzy translation and how many of those are the translation of their own old text.
Then a PO file of about --big-mb MB (one line of a script translated, the rest entries
of other scripts) is read by `build --strings` and by `strings --update`: their time and
peak memory against the file's size.

    bench/update.py --vornkit build-bench/bin/vornkit [--counts 1000 2000 4000] [--runs 3]

Run it through bench/run.sh --update, which builds vornkit in Release.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the repository
from run import machine, run_once  # noqa: E402

WORDS = ["lamp", "storm", "door", "stairs", "keeper", "sea", "light", "night", "ship", "rope"]


def script(count, verb):
    lines = ["main() {"]
    for i in range(count):
        lines.append('    say("The %s lights %s %d of the north tower and %s for ship %d.{k}");'
                     % (WORDS[i % 10], WORDS[i * 7 % 10], i, verb, i * 37 % 1000))
    return "\n".join(lines + ["}", ""])


def translated(po):
    """The PO text with every msgstr its msgid with "fr: " in front."""
    out, msgid = [], ""
    for line in po.splitlines():
        if line.startswith("msgid "):
            msgid = line[6:]
        elif line == 'msgstr ""' and msgid != '""':
            line = 'msgstr "fr: ' + msgid[1:]
        out.append(line)
    return "\n".join(out) + "\n"


def fuzzy_counts(po):
    """(fuzzy entries, those whose old text is the same string's before the change)."""
    fuzzy = right = 0
    for block in po.split("\n\n"):
        if "#, fuzzy" not in block or block.startswith("#~") or "\n#~ " in block:
            continue
        prev = re.search(r'^#\| msgid "(.*)"$', block, re.M)
        new = re.search(r'^msgid "(.*)"$', block, re.M)
        if not prev or not new:
            continue
        fuzzy += 1
        number = lambda text: re.search(r" (\d+) of the", text).group(1)
        right += number(prev.group(1)) == number(new.group(1))
    return fuzzy, right


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--vornkit", required=True)
    ap.add_argument("--msgmerge", default=shutil.which("msgmerge"))
    ap.add_argument("--counts", type=int, nargs="+", default=[1000, 2000, 4000])
    ap.add_argument("--runs", type=int, default=3, help="timed runs per count")
    ap.add_argument("--big-mb", type=float, default=60, help="size of the large PO file (0: none)")
    args = ap.parse_args(argv)
    vornkit = os.path.abspath(args.vornkit)
    env = dict(os.environ)

    print("machine:  " + machine())
    print("tools:    %s; %s" % (vornkit, args.msgmerge or "no msgmerge"))
    print("runs:     %d per count, median shown; load %.2f %.2f %.2f at the start"
          % ((args.runs,) + os.getloadavg()))
    print()
    header = "%-10s %7s %9s %9s %8s %8s" % ("tool", "count", "median s", "peak MiB", "fuzzy", "right")
    print(header)
    print("-" * len(header))
    first = None
    with tempfile.TemporaryDirectory(prefix="vorn-bench-update-") as tmp:
        with open(os.path.join(tmp, "bltin.def"), "w") as f:
            f.write("say v\n")
        src = os.path.join(tmp, "scene.src")
        old, pot, out = (os.path.join(tmp, n) for n in ("old.po", "new.pot", "out.po"))
        for count in sorted(args.counts):
            with open(src, "w") as f:
                f.write(script(count, "waits"))
            po = subprocess.run([vornkit, "strings", "--format", "po", "scene.src"], cwd=tmp, check=True,
                                capture_output=True, text=True).stdout
            with open(old, "w") as f:
                f.write(translated(po))
            with open(src, "w") as f:
                f.write(script(count, "watches"))
            subprocess.run([vornkit, "strings", "-o", pot, "scene.src"], cwd=tmp, check=True)
            tools = [("vornkit", [vornkit, "strings", "--update", old, "-o", out, "scene.src"])]
            if args.msgmerge:
                tools.append(("msgmerge", [args.msgmerge, "--quiet", "--previous", "--no-wrap", "-o", out, old,
                                           pot]))
            for name, cmd in tools:
                times, peak = [], 0
                for _ in range(args.runs):
                    wall, _, rss = run_once(cmd, env, tmp)
                    times.append(wall)
                    peak = max(peak, rss)
                with open(out) as f:
                    fuzzy, right = fuzzy_counts(f.read())
                med = statistics.median(times)
                print("%-10s %7d %9.3f %9.1f %8d %8d" % (name, count, med, peak / 1024, fuzzy, right))
                if name == "vornkit":
                    if first:
                        print("%-10s %7s time per string %.2f times that at %d (1.00 = linear)"
                              % ("", "", (med / count) / (first[1] / first[0]), first[0]))
                    else:
                        first = (count, med)
        if args.big_mb:
            big_catalog(vornkit, env, tmp, args.big_mb, args.runs)


def big_catalog(vornkit, env, tmp, mb, runs):
    with open(os.path.join(tmp, "scene.src"), "w") as f:
        f.write('main() {\n  say("The keeper looks up from his lamp.{k}");\n}\n')
    entries, size, n = [], 0, 0
    while size < mb * (1 << 20):
        e = ('#. main(): argument 1 of say\n#: scenes/act%d/s%03d.src:%d\nmsgctxt "main.the_keeper_looks.%07d"\n'
             'msgid "The keeper looks up from lamp %d.{k}"\nmsgstr "Le gardien leve les yeux de la lampe %d.{k}"\n\n'
             % (n % 7, n % 300, n % 5000, n, n, n))
        entries.append(e)
        size += len(e)
        n += 1
    big = os.path.join(tmp, "big.po")
    with open(big, "w") as f:
        f.write("".join(entries))
    print()
    print("a PO file of %.1f MB, %d entries:" % (size / (1 << 20), n))
    for name, cmd in (("build --strings", [vornkit, "build", "--strings", big, "-o", "s.bin", "scene.src"]),
                      ("strings --update", [vornkit, "strings", "--update", big, "-o", "out.po", "scene.src"])):
        times, peak = [], 0
        for _ in range(runs):
            wall, _, rss = run_once(cmd, env, tmp)
            times.append(wall)
            peak = max(peak, rss)
        print("%-18s %9.3f s %9.1f MiB peak, %.1f times the file" % (name, statistics.median(times), peak / 1024,
                                                                     peak * 1024 / size))


if __name__ == "__main__":
    main(sys.argv[1:])
