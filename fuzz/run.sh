#!/bin/bash
# One fuzzing campaign of the whole compiler with AFL++ on one core:
#
#   fuzz/run.sh [MINUTES [OUT_DIR]]        (defaults: 20 minutes, /tmp/vorn-fuzz-out)
#
# Builds build-fuzz (the harness with AFL instrumentation, AddressSanitizer and
# UndefinedBehaviorSanitizer), turns the case tables into seeds and minimises them with
# afl-cmin, runs one afl-fuzz instance with fuzz/vorn.dict for the given time, then prints
# the afl-whatsup summary and the crash and hang counts. An existing OUT_DIR is resumed.
#
# Environment: AFL_CC / AFL_CXX pick the compiler wrappers (default afl-clang-fast and
# afl-clang-fast++); VORN_FUZZ_BUILD the build folder (default build-fuzz);
# VORN_FUZZ_TMP the scratch folder for the harness (default a folder in /dev/shm).
# Needs the Debian package afl++ (apt-get install -y afl++).
set -euo pipefail

minutes=${1:-20}
out=${2:-/tmp/vorn-fuzz-out}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${VORN_FUZZ_BUILD:-$root/build-fuzz}
cc=${AFL_CC:-afl-clang-fast}
cxx=${AFL_CXX:-afl-clang-fast++}

if ! [[ $minutes =~ ^[0-9]+$ ]] || [ "$minutes" -eq 0 ]; then
    echo "usage: $0 [MINUTES [OUT_DIR]]" >&2
    exit 2
fi
for tool in afl-fuzz afl-cmin afl-whatsup "$cc" "$cxx"; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found (apt-get install -y afl++)" >&2; exit 2; }
done

echo "== building $build with $cxx"
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -DVORN_FUZZ=ON -DVORN_SANITIZE=ON -DVORN_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target vorn_fuzz >/dev/null
target=$build/fuzz/vorn_fuzz

# The harness makes and removes one folder per input: keep that in memory where possible.
if [ -z "${VORN_FUZZ_TMP:-}" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then VORN_FUZZ_TMP=/dev/shm/vorn-fuzz-tmp; else VORN_FUZZ_TMP=/tmp/vorn-fuzz-tmp; fi
fi
mkdir -p "$VORN_FUZZ_TMP"
export VORN_FUZZ_TMP

# A sanitizer report must end in abort() so that the fuzzer counts it as a crash; leaks
# count too.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_AUTORESUME=1
[ -t 1 ] || export AFL_NO_UI=1

# Seeds live in the build folder (afl-cmin refuses to work in /tmp): raw/ as made from the
# case tables, min/ what afl-cmin keeps of them.
work=$build/fuzz-seeds
rm -rf "$work"
mkdir -p "$work"
echo "== seeds"
python3 "$here/make_seeds.py" "$work/raw"
afl-cmin -i "$work/raw" -o "$work/min" -m none -t 2000 -- "$target" @@ >"$work/cmin.log" 2>&1 ||
    { cat "$work/cmin.log" >&2; exit 1; }
echo "afl-cmin kept $(ls "$work/min" | wc -l) of $(ls "$work/raw" | wc -l) seeds"

mkdir -p "$out"
echo "== afl-fuzz for $minutes minutes, output in $out"
AFL_TMPDIR=$VORN_FUZZ_TMP afl-fuzz -i "$work/min" -o "$out" -x "$here/vorn.dict" -t 2000 -m none \
    -V $((minutes * 60)) -- "$target" @@ || echo "afl-fuzz exited with status $?" >&2

echo "== summary"
afl-whatsup -s "$out" || true
for stats in "$out"/*/fuzzer_stats; do
    [ -f "$stats" ] || continue
    dir=$(dirname "$stats")
    grep -E '^(run_time|execs_done|execs_per_sec|corpus_count|edges_found|total_edges|bitmap_cvg|stability|saved_crashes|saved_hangs|unique_crashes|unique_hangs) ' "$stats" || true
    echo "crash inputs: $(find "$dir/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)  hang inputs: $(find "$dir/hangs" -type f -name 'id:*' 2>/dev/null | wc -l)  ($dir)"
done
