#!/usr/bin/env python3
"""Linking benchmark: vorn_d on scripts whose jumps and calls shrink one after another.

Each shape holds chains in which a jump or call fits its smaller size only once the next
one has shrunk, so shrinking by whole passes over the code would take one pass per link
of the chain:

  * calls:  functions F<k>() { F<k+2>(); f(); ... } with 14 built-in calls as filler;
  * gotos:  one function of goto A<k>; A<k-1>: and 29 built-in calls, again and again;
  * fan:    the gotos, and after every eighth one a goto over some 8 KB of them whose
            label sits where it fits two operand bytes only after every goto and long goto
            in its span has shrunk (the shape that keeps the most jumps waiting at once).

Every script is compiled several times (median shown) with the given compiler and, with
--baseline, once with another build (an earlier commit, say), whose modules must be the
same bytes. Run it through bench/run.sh --relax, which builds the compiler in Release.
"""

import argparse
import collections
import filecmp
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the repository
from run import MB, machine, run_once  # noqa: E402


def calls(count):
    lines = ["main() { F0(); }"]
    for k in range(count):
        lines.append("F%d() { F%d(); %s}" % (k, k + 2, "f(); " * 14))
    lines.append("F%d() { }\nF%d() { }" % (count, count + 1))
    return "\n".join(lines) + "\n"


def gotos(count):
    lines = ["main() {"]
    for k in range(1, count + 1):
        lines.append("goto A%d; A%d: %s" % (k, k - 1, "f(); " * 29))
    lines.append("A%d: ;\n}" % count)
    return "\n".join(lines) + "\n"


def fan(count):
    # Positions are counted in the final layout: gotos and calls 2 bytes, long gotos 3.
    lines = ["main() {"]
    ahead = collections.deque()  # long gotos' labels and where they belong
    at = 0

    def labels(line):  # the labels that belong before the next 2 bytes
        while ahead and ahead[0][1] < at + 2:
            line.append("%s: " % ahead.popleft()[0])

    for k in range(count):
        line = []
        labels(line)
        line.append("goto A%d; A%d: " % (k + 1, k))
        at += 2
        for _ in range(27 if k % 8 == 0 else 29):
            labels(line)
            line.append("f(); ")
            at += 2
        if k % 8 == 0:
            line.append("goto B%d; " % k)
            ahead.append(("B%d" % k, at + 8190))
            at += 3
        lines.append("".join(line))
    lines.append("A%d: %s;\n}" % (count, "".join("%s: " % name for name, _ in ahead)))
    return "\n".join(lines) + "\n"


SHAPES = {"calls": calls, "gotos": gotos, "fan": fan}


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--vorn", required=True, help="the compiler binary (run as vorn_d)")
    ap.add_argument("--baseline", help="another build of the compiler to compare with")
    ap.add_argument("--out", default="/tmp/vorn-bench-relax", help="scratch folder for inputs")
    ap.add_argument("--counts", type=int, nargs="+", default=[10000, 30000, 100000])
    ap.add_argument("--shapes", nargs="+", choices=sorted(SHAPES), default=["calls", "gotos", "fan"])
    ap.add_argument("--runs", type=int, default=3, help="timed runs per script")
    args = ap.parse_args(argv)

    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "bltin.def"), "w") as f:
        f.write("f -\n")

    def env_for(binary):
        folder = os.path.dirname(os.path.abspath(binary))
        if not os.path.exists(os.path.join(folder, "vorn_d")):
            sys.exit("no vorn_d next to " + binary)
        return dict(os.environ, PATH=folder + os.pathsep + os.environ.get("PATH", ""))

    env = env_for(args.vorn)
    base_env = env_for(args.baseline) if args.baseline else None
    print("machine:  " + machine())
    baseline = ", baseline " + os.path.abspath(args.baseline) if args.baseline else ""
    print("compiler: vorn_d (%s)%s" % (os.path.abspath(args.vorn), baseline))
    print("runs:     %d timed per script (after one untimed), median shown; baseline once" % args.runs)
    print("load:     %.2f %.2f %.2f (1, 5, 15 min) at the start; cpu s = user + system time"
          % os.getloadavg())
    print()
    header = "%-6s %8s %9s %9s %8s %8s %9s %11s" % ("shape", "count", "input MB", "median s", "min s",
                                                      "cpu s", "peak MiB", "baseline s")
    print(header)
    print("-" * len(header))
    for shape in args.shapes:
        first = None
        for count in sorted(args.counts):
            stem = "%s%d" % (shape, count)
            src = os.path.join(out, stem + ".src")
            with open(src, "w") as f:
                f.write(SHAPES[shape](count))
            cmd = ["vorn_d", stem + ".src"]
            run_once(cmd, env, out)
            times, cpus, peak = [], [], 0
            for _ in range(args.runs):
                t, c, rss = run_once(cmd, env, out)
                times.append(t)
                cpus.append(c)
                peak = max(peak, rss)
            base = ""
            if base_env:
                os.replace(os.path.join(out, stem + ".bin"), os.path.join(out, stem + ".new"))
                base = "%.3f" % run_once(cmd, base_env, out)[0]
                if not filecmp.cmp(os.path.join(out, stem + ".bin"), os.path.join(out, stem + ".new"),
                                   shallow=False):
                    sys.exit("%s: the modules differ" % stem)
                os.remove(os.path.join(out, stem + ".new"))
            med = statistics.median(times)
            cpu = statistics.median(cpus)
            print("%-6s %8d %9.2f %9.3f %8.3f %8.3f %9.1f %11s" % (
                shape, count, os.path.getsize(src) / MB, med, min(times), cpu, peak / 1024, base))
            if first:
                print("%-6s %8s cpu time per %s %.2f times that at %d (1.00 = linear)" % (
                    "", "", "function" if shape == "calls" else "goto", (cpu / count) / (first[1] / first[0]),
                    first[0]))
            else:
                first = (count, cpu)
            for ext in (".src", ".bin"):
                os.remove(os.path.join(out, stem + ext))


if __name__ == "__main__":
    main(sys.argv[1:])
