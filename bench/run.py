#!/usr/bin/env python3
"""Compile-speed benchmark: vorn_d (plain and -g -d -e) against luac5.4 on generated scripts.

Generates (or reuses) the inputs of bench/gen.py in a scratch folder, compiles each one
several times with every tool, and prints the median wall time, the throughput and the peak
resident memory of each, followed by the ratios. Run it through bench/run.sh, which builds
the compiler in Release first; run.py alone expects --vorn to name a built binary.
"""

import argparse
import hashlib
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MB = 1 << 20
TIME = "/usr/bin/time"


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(f.readline().split()[1])
            mem = ", %.0f GiB RAM" % (kb / MB)
    except (OSError, ValueError, IndexError):
        pass
    return "%d CPUs (nproc), %s%s" % (os.cpu_count() or 0, model, mem)


def ensure_inputs(out, sizes, seed):
    """Runs gen.py for the sizes whose files are missing or were made by another gen.py."""
    gen = os.path.join(HERE, "gen.py")
    with open(gen, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    os.makedirs(out, exist_ok=True)
    stamp_path = os.path.join(out, "stamp.json")
    try:
        with open(stamp_path) as f:
            stamp = json.load(f)
    except (OSError, ValueError):
        stamp = {}
    if stamp.get("gen") != digest or stamp.get("seed") != seed:
        stamp = {"gen": digest, "seed": seed, "sizes": []}
    todo = [s for s in sizes
            if s not in stamp["sizes"]
            or not os.path.exists(os.path.join(out, "bench%g.src" % s))
            or not os.path.exists(os.path.join(out, "bench%g.lua" % s))]
    if todo or not os.path.exists(os.path.join(out, "bltin.def")):
        t0 = time.perf_counter()
        subprocess.run([sys.executable, gen, "--out", out, "--seed", str(seed), "--sizes"]
                       + ["%g" % s for s in todo or sizes[:1]], check=True)
        print("generated in %.1f s" % (time.perf_counter() - t0))
        stamp["sizes"] = sorted(set(stamp["sizes"]) | set(todo or sizes[:1]))
        with open(stamp_path, "w") as f:
            json.dump(stamp, f)


def run_once(argv, env, cwd):
    """Wall time and user+system CPU time in seconds and peak resident set in KiB of one
    child; exits on failure.

    argv[0] is looked up in env's PATH: the compiler's folder comes first there, so that
    it runs under its full-mode name vorn_d. The child runs under GNU time, which reports
    its peak RSS (%M). Taking the rusage of a child forked straight from Python would not
    do: Linux carries the forking process's high-water mark across exec, so every small run
    would show Python's own size. The wall and CPU times are measured here, at a finer
    grain than time's %e, %U and %S; the wrapper adds about a millisecond to every tool.
    """
    with tempfile.NamedTemporaryFile("r") as rep, tempfile.TemporaryFile() as err:
        cmd = [TIME, "-f", "%M", "-o", rep.name] + argv
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=err)
        # the rusage of the time process includes the child it waited for, to the microsecond
        _, wstatus, ru = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t0
        p.returncode = status = os.waitstatus_to_exitcode(wstatus)
        if status != 0:
            err.seek(0)
            sys.exit("FAILED (status %d): %s\n%s" % (status, " ".join(argv),
                                                     err.read().decode(errors="replace")))
        rss = int(rep.read().split()[-1])
    return wall, ru.ru_utime + ru.ru_stime, rss


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--vorn", required=True, help="the compiler binary (run as vorn_d)")
    ap.add_argument("--luac", default="luac5.4")
    ap.add_argument("--scan", help="the scanner alone (vorn_scan): the floor of a compilation")
    ap.add_argument("--out", default="/tmp/vorn-bench", help="scratch folder for inputs")
    ap.add_argument("--sizes", type=float, nargs="+", default=[1, 8, 64])
    ap.add_argument("--runs", type=int, default=5, help="timed runs per tool and size")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args(argv)

    vorn = os.path.abspath(args.vorn)
    luac = args.luac
    out = os.path.abspath(args.out)
    sizes = sorted(set(args.sizes))
    ensure_inputs(out, sizes, args.seed)

    luac_version = subprocess.run([luac, "-v"], capture_output=True, text=True).stdout.strip()
    print("machine: " + machine())
    print("tools:   vorn_d (%s), %s" % (vorn, luac_version))
    print("runs:    %d timed per cell (after one untimed warm-up), median shown; MB = 2^20 bytes"
          % args.runs)
    print("load:    %.2f %.2f %.2f (1, 5, 15 min) at the start; cpu s = user + system time"
          % os.getloadavg())
    print()

    vorn_d = os.path.join(os.path.dirname(vorn), "vorn_d")
    if not os.path.exists(vorn_d):
        sys.exit("no vorn_d next to " + vorn)
    env = dict(os.environ, PATH=os.path.dirname(vorn) + os.pathsep + os.environ.get("PATH", ""))
    tools = [
        ("vorn_d", lambda stem: ["vorn_d", stem + ".src"], ".src"),
        ("vorn_d -g -d -e", lambda stem: ["vorn_d", "-g", "-d", "-e", stem + ".src"], ".src"),
        ("luac5.4", lambda stem: [luac, "-o", os.devnull, stem + ".lua"], ".lua"),
    ]
    if args.scan:
        scan = os.path.abspath(args.scan)
        tools.append(("scan (floor)", lambda stem: [scan, stem + ".src"], ".src"))
    results = {}  # (size, tool) -> (MB in, median wall s, median cpu s, peak KiB)
    header = "%-6s %-16s %9s %9s %8s %8s %8s %9s" % ("size", "tool", "input MB", "median s",
                                                    "MB/s", "min s", "cpu s", "peak MiB")
    print(header)
    print("-" * len(header))
    for size in sizes:
        stem = "bench%g" % size
        cells = []
        for name, make, ext in tools:
            mb = os.path.getsize(os.path.join(out, stem + ext)) / MB
            cells.append((name, make(stem), mb))
        times = {c[0]: [] for c in cells}
        cpus = {c[0]: [] for c in cells}
        mems = {c[0]: [] for c in cells}
        for name, cmd, _ in cells:  # warm-up: page cache, and a status check
            run_once(cmd, env, out)
        for _ in range(args.runs):  # round-robin, so that drift hits every tool alike
            for name, cmd, _ in cells:
                t, c, m = run_once(cmd, env, out)
                times[name].append(t)
                cpus[name].append(c)
                mems[name].append(m)
        for name, cmd, mb in cells:
            med = statistics.median(times[name])
            cpu = statistics.median(cpus[name])
            peak = max(mems[name])
            results[(size, name)] = (mb, med, cpu, peak)
            print("%-6s %-16s %9.2f %9.3f %8.1f %8.3f %8.3f %9.1f" % (
                "%gMB" % size, name, mb, med, mb / med, min(times[name]), cpu, peak / 1024))
        module = os.path.getsize(os.path.join(out, stem + ".bin")) / MB
        lsd = os.path.getsize(os.path.join(out, stem + ".lsd")) / MB
        print("%-6s %-16s module %.2f MB, code listing %.2f MB" % ("", "", module, lsd))
        # the outputs of the biggest input are large; the next size writes its own
        for ext in (".bin", ".lsd"):
            try:
                os.remove(os.path.join(out, stem + ext))
            except OSError:
                pass

    print()
    print("ratios of medians (vorn = vorn_d plain; gde = vorn_d -g -d -e)")
    rh = "%-6s %12s %12s %12s %12s %12s %12s" % ("size", "vorn/luac t", "vorn/luac cpu",
                                                 "vorn/luac mem", "gde/vorn t", "gde/vorn mem",
                                                 "vorn/scan t")
    print(rh)
    print("-" * len(rh))
    for size in sizes:
        _, tv, cv, mv = results[(size, "vorn_d")]
        _, tg, cg, mg = results[(size, "vorn_d -g -d -e")]
        _, tl, cl, ml = results[(size, "luac5.4")]
        floor = results.get((size, "scan (floor)"))
        print("%-6s %12.2f %12.2f %12.2f %12.2f %12.2f %12s" % (
            "%gMB" % size, tv / tl, cv / cl, mv / ml, tg / tv, mg / mv,
            "%.2f" % (tv / floor[1]) if floor else "-"))
    lo, hi = sizes[0], sizes[-1]
    if hi > lo:
        print()
        print("time per MB at %gMB relative to %gMB (1.00 = linear)" % (hi, lo))
        for name, _, _ in tools:
            mb_lo, t_lo, c_lo, _ = results[(lo, name)]
            mb_hi, t_hi, c_hi, _ = results[(hi, name)]
            print("  %-16s wall %5.2f (%.1f -> %.1f ms/MB)   cpu %5.2f (%.1f -> %.1f ms/MB)" % (
                name, (t_hi / mb_hi) / (t_lo / mb_lo), 1000 * t_lo / mb_lo, 1000 * t_hi / mb_hi,
                (c_hi / mb_hi) / (c_lo / mb_lo), 1000 * c_lo / mb_lo, 1000 * c_hi / mb_hi))


if __name__ == "__main__":
    main(sys.argv[1:])
