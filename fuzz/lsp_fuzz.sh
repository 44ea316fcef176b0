#!/bin/bash
# One libFuzzer campaign of the language server (lsp_fuzz.cpp: the real server, every
# handler, a session of messages per input):
#
#   fuzz/lsp_fuzz.sh [SECONDS [OUT_DIR]]   (defaults: 300, /tmp/vornkit-lsp-fuzz-out)
#
# Builds build-libfuzzer (clang++ with -fsanitize=fuzzer,address,undefined) and runs the
# target from the seeds in fuzz/lsp-seeds/ (make_lsp_seeds.py writes them: editing
# sessions, and byte streams that break the framing) and the regression corpus in
# fuzz/lsp-regressions/, one process at a time, with inputs of up to 128 KB (the
# target's {{N*text}} writes longer messages in a few bytes). A crash, leak or timeout
# does not end the campaign: each goes to OUT_DIR/findings/ and the fuzzing goes on until
# SECONDS have passed. A finding, once fixed, goes to fuzz/lsp-regressions/ under a name
# that says what went wrong: the test run replays every file there and in fuzz/lsp-seeds/
# (test lsp_fuzz_replay). An existing OUT_DIR is resumed. Needs clang.
set -euo pipefail

seconds=${1:-300}
out=${2:-/tmp/vornkit-lsp-fuzz-out}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${VORN_LIBFUZZER_BUILD:-$root/build-libfuzzer}

if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS [OUT_DIR]]" >&2
    exit 2
fi
command -v clang++ >/dev/null || { echo "$0: clang++ not found (apt-get install -y clang)" >&2; exit 2; }

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVORN_LIBFUZZER=ON -DVORN_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target vornkit_lsp_fuzz >/dev/null

mkdir -p "$out/corpus" "$out/findings" "$out/tmp"
out=$(cd "$out" && pwd)  # an input runs in a folder of its own, where a crash is written
# The server may be told to read any file as its bltin.def: never the terminal. The
# target's workspace folders go to OUT_DIR/tmp (a crashed run leaves its own behind).
TMPDIR="$out/tmp" "$build/fuzz/vornkit_lsp_fuzz" "$out/corpus" "$here/lsp-seeds" "$here/lsp-regressions" \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" \
    -timeout=10 -max_len=131072 -dict="$here/lsp.dict" \
    -artifact_prefix="$out/findings/" </dev/null >"$out/log" 2>&1 || status=$?
grep -E '^#[0-9]+: cov' "$out/log" | tail -1 || tail -20 "$out/log"
echo "corpus: $(ls "$out/corpus" | wc -l) inputs; findings: $(ls "$out/findings" | wc -l)"
exit ${status:-0}
