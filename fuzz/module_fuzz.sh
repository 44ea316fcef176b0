#!/bin/bash
# One libFuzzer campaign of the module reader and the dump's renderers (module_fuzz.cpp):
#
#   fuzz/module_fuzz.sh [SECONDS [OUT_DIR [JOBS]]]   (defaults: 600, /tmp/vornkit-fuzz-out, 1)
#
# Builds build-libfuzzer (clang++ with -fsanitize=fuzzer,address,undefined) and the normal
# build's compiler, compiles the example scripts in every option set (-b -p -e -g) as
# seeds, and runs JOBS fuzzer processes for SECONDS each on one shared corpus. Each
# prints its executions at the end; crashes, leaks and timeouts go to OUT_DIR/findings/.
# A finding, once fixed, goes to fuzz/module-regressions/ under a name that says what went
# wrong: the test run replays every file there through vornkit dump. An existing OUT_DIR
# is resumed. Needs clang (apt-get install -y clang).
set -euo pipefail

seconds=${1:-600}
out=${2:-/tmp/vornkit-fuzz-out}
jobs=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${VORN_LIBFUZZER_BUILD:-$root/build-libfuzzer}
# Other targets that take modules (play_fuzz.sh) run through this script too; one that takes
# other inputs (catalog_fuzz.sh) names a program that writes its seeds into the folder it
# is given, with the normal build's tools built.
target=${VORN_MODULE_FUZZ_TARGET:-vornkit_module_fuzz}
seeder=${VORN_FUZZ_SEEDER:-}

if ! [[ $seconds =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9]$ ]]; then
    echo "usage: $0 [SECONDS [OUT_DIR [JOBS]]]" >&2
    exit 2
fi
command -v clang++ >/dev/null || { echo "$0: clang++ not found (apt-get install -y clang)" >&2; exit 2; }

echo "== building $build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVORN_LIBFUZZER=ON -DVORN_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target "$target" >/dev/null
if [ ! -f "$root/build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$root/build" -j2 --target vorn vornkit >/dev/null

# The example scripts compiled in every option set.
module_seeds() {
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    cp "$root"/examples/* "$scratch"/
    for b in "" -b; do for p in "" -p; do for e in "" -e; do for g in "" -g; do
        for src in "$scratch"/*.src; do
            name=$(basename "$src" .src)
            # Full mode needs the invocation name to be exactly vorn_d.
            (cd "$scratch" && PATH="$root/build/bin:$PATH" vorn_d $b $p $e $g "$name.src")
            cp "$scratch/$name.bin" "$1/$name$b$p$e$g.bin"
        done
    done; done; done; done
}

mkdir -p "$out/seeds" "$out/corpus" "$out/findings"
echo "== seeds: ${seeder:-the examples in every option set}"
"${seeder:-module_seeds}" "$out/seeds"
ls "$out/seeds" | wc -l

echo "== fuzzing: $jobs process(es), $seconds s each"
pids=()
for ((j = 0; j < jobs; j++)); do
    "$build/fuzz/$target" "$out/corpus" "$out/seeds" -max_total_time="$seconds" \
        -timeout=10 -artifact_prefix="$out/findings/" -print_final_stats=1 \
        >"$out/log.$j" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for ((j = 0; j < jobs; j++)); do
    grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)|^#[0-9]+ *DONE' "$out/log.$j" || tail -5 "$out/log.$j"
done
echo "corpus: $(ls "$out/corpus" | wc -l) inputs; findings: $(ls "$out/findings" | wc -l)"
exit $status
