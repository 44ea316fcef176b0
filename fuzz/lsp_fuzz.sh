#!/bin/bash
# One libFuzzer campaign of the language server's message reader and JSON-RPC endpoint
# (lsp_fuzz.cpp):
#
#   fuzz/lsp_fuzz.sh [SECONDS [OUT_DIR]]   (defaults: 300, /tmp/vornkit-lsp-fuzz-out)
#
# Builds build-libfuzzer (clang++ with -fsanitize=fuzzer,address,undefined) and runs the
# target from the seeds in fuzz/lsp-seeds/. Crashes, leaks and timeouts go to
# OUT_DIR/findings/; a finding, once fixed, goes to fuzz/lsp-seeds/ under a name that says
# what went wrong: the test run replays every file there. Needs clang.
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

mkdir -p "$out/corpus" "$out/findings"
"$build/fuzz/vornkit_lsp_fuzz" "$out/corpus" "$here/lsp-seeds" -max_total_time="$seconds" \
    -timeout=10 -max_len=65536 -dict="$here/lsp.dict" -artifact_prefix="$out/findings/" \
    -print_final_stats=1 >"$out/log" 2>&1 || status=$?
grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)|^#[0-9]+ *DONE' "$out/log" || tail -20 "$out/log"
echo "corpus: $(ls "$out/corpus" | wc -l) inputs; findings: $(ls "$out/findings" | wc -l)"
exit ${status:-0}
