#!/usr/bin/env python3
"""Language server latency: a 100 KB script open in `vornkit lsp`, then one-character edits
(a blank inserted, then removed again, at a place that changes nothing else), each timed
from sending textDocument/didChange to receiving the publishDiagnostics of that version.
The server's wait for more typing is set to 0 ms, so what is measured is the work: apply
the change, convert to Shift_JIS, compile, map and send the diagnostics.

    bench/lsp.py [--vornkit build/bin/vornkit] [--kb 100] [--edits 200]
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "lsp"))
from client import Server  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--vornkit", default=str(HERE.parent / "build" / "bin" / "vornkit"))
    ap.add_argument("--kb", type=float, default=100)
    ap.add_argument("--edits", type=int, default=200)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="vorn-lsp-bench-") as tmp:
        size = args.kb * 1024 / (1 << 20)
        subprocess.run([sys.executable, str(HERE / "gen.py"), "--out", tmp, "--sizes", "%g" % size],
                       check=True, stdout=subprocess.DEVNULL)
        src = next(pathlib.Path(tmp).glob("*.src"))
        text = src.read_bytes().decode("cp932")
        server = Server(os.path.abspath(args.vornkit), cwd=tmp)
        server.initialize(pathlib.Path(tmp).as_uri(), {"debounceMs": 0})
        uri = src.as_uri()
        server.open(uri, text)
        first = server.diagnostics(uri)["diagnostics"]
        # A line in the middle of the script, at its start: a blank there changes no token.
        line = len(text.splitlines()) // 2
        at = {"line": line, "character": 0}
        times = []
        for v in range(2, args.edits + 2):
            edit = ({"range": {"start": at, "end": at}, "text": " "} if v % 2 == 0 else
                    {"range": {"start": at, "end": {"line": line, "character": 1}}, "text": ""})
            start = time.perf_counter()
            server.change(uri, v, [edit])
            got = server.diagnostics(uri, v)["diagnostics"]
            times.append((time.perf_counter() - start) * 1000)
            assert len(got) == len(first), "an edit of a blank changed the diagnostics"
        server.close()

    times.sort()
    print("%s: %.0f KB, %d lines, %d diagnostics; %d one-character edits" %
          (src.name, len(text.encode("cp932")) / 1024, len(text.splitlines()), len(first), len(times)))
    print("edit to diagnostics (debounceMs 0): median %.2f ms, 90th percentile %.2f ms, fastest %.2f ms" %
          (statistics.median(times), times[int(len(times) * 0.9)], times[0]))


if __name__ == "__main__":
    main()
