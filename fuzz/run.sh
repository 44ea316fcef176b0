#!/bin/bash
# One fuzzing campaign of the whole compiler with AFL++ on one core:
#
#   fuzz/run.sh [MINUTES [OUT_DIR [JOBS]]]   (defaults: 20 minutes, /tmp/vorn-fuzz-out, 1)
#
# With JOBS=2 a second instance runs beside the first on the other core: the harness
# without sanitizers (about five times as many runs a second), syncing its finds with the
# sanitizer instance; every input either of them keeps is replayed under the sanitizers
# at the end.
#
# Builds build-fuzz (the harness with AFL instrumentation, AddressSanitizer and
# UndefinedBehaviorSanitizer), turns the case tables into seeds and minimises them with
# afl-cmin, runs one afl-fuzz instance with fuzz/vorn.dict for the given time, then prints
# the afl-whatsup summary and the crash and hang counts. An existing OUT_DIR is resumed.
#
# Environment: AFL_CC / AFL_CXX pick the compiler wrappers (default afl-clang-fast and
# afl-clang-fast++); VORN_FUZZ_SANITIZE=OFF builds without the sanitizers (about five
# times as many runs a second, but only crashes and hangs count; replay what it finds
# with fuzz/triage.sh); VORN_FUZZ_BUILD the build folder (default build-fuzz, or
# build-fuzz-nosan without sanitizers); VORN_FUZZ_TMP the scratch folder for the harness
# (default a folder in /dev/shm).
# Needs the Debian package afl++ (apt-get install -y afl++).
set -euo pipefail

minutes=${1:-20}
out=${2:-/tmp/vorn-fuzz-out}
jobs=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
sanitize=${VORN_FUZZ_SANITIZE:-ON}
if [ "$sanitize" = ON ]; then build=${VORN_FUZZ_BUILD:-$root/build-fuzz}; else build=${VORN_FUZZ_BUILD:-$root/build-fuzz-nosan}; fi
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
    CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -DVORN_FUZZ=ON -DVORN_SANITIZE="$sanitize" -DVORN_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target vorn_fuzz >/dev/null
target=$build/fuzz/vorn_fuzz
if [ "$jobs" = 2 ]; then
    plainBuild=$root/build-fuzz-nosan
    if [ ! -f "$plainBuild/CMakeCache.txt" ]; then
        CC=$cc CXX=$cxx cmake -S "$root" -B "$plainBuild" -DVORN_FUZZ=ON -DVORN_SANITIZE=OFF -DVORN_TESTS=OFF \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$plainBuild" -j2 --target vorn_fuzz >/dev/null
fi

# The harness makes and removes one folder per input: keep that in memory where possible.
if [ -z "${VORN_FUZZ_TMP:-}" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then VORN_FUZZ_TMP=/dev/shm/vorn-fuzz-tmp; else VORN_FUZZ_TMP=/tmp/vorn-fuzz-tmp; fi
fi
mkdir -p "$VORN_FUZZ_TMP"
export VORN_FUZZ_TMP
# A run that the fuzzer kills (a hang, a crash) leaves its folder behind.
rm -rf "$VORN_FUZZ_TMP"/vorn-fuzz-??????

# A sanitizer report must end in abort() so that the fuzzer counts it as a crash. The leak
# check at exit would make every run several times slower, so the fuzzer runs without it
# and the corpus it found is checked for leaks once at the end.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:malloc_context_size=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_AUTORESUME=1
# The cores are shared with other work: no binding to one of them.
export AFL_NO_AFFINITY=1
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
if [ "$jobs" = 2 ]; then
    mkdir -p "$VORN_FUZZ_TMP/plain"  # each instance keeps its current input apart
    AFL_TMPDIR=$VORN_FUZZ_TMP/plain afl-fuzz -S plain -i "$work/min" -o "$out" -x "$here/vorn.dict" -t 2000 -m none \
        -V $((minutes * 60)) -- "$plainBuild/fuzz/vorn_fuzz" @@ >"$work/plain.log" 2>&1 &
    AFL_TMPDIR=$VORN_FUZZ_TMP afl-fuzz -M sanitized -i "$work/min" -o "$out" -x "$here/vorn.dict" -t 2000 -m none \
        -V $((minutes * 60)) -- "$target" @@ || echo "afl-fuzz exited with status $?" >&2
    wait
else
    AFL_TMPDIR=$VORN_FUZZ_TMP afl-fuzz -i "$work/min" -o "$out" -x "$here/vorn.dict" -t 2000 -m none \
        -V $((minutes * 60)) -- "$target" @@ || echo "afl-fuzz exited with status $?" >&2
fi

if [ "$sanitize" = ON ]; then
    echo "== every kept input under the sanitizers, with the leak check"
    leaks=0
    for f in "$out"/*/queue/id:* "$out"/*/crashes/id:*; do
        [ -f "$f" ] || continue
        status=0
        ASAN_OPTIONS=detect_leaks=1:exitcode=99 timeout 10 "$target" "$f" >/dev/null 2>"$work/leak.txt" || status=$?
        if [ "$status" -gt 1 ]; then
            echo "finding (status $status): $f"
            leaks=$((leaks + 1))
        fi
    done
    echo "inputs with a sanitizer report, a leak, a signal or a hang: $leaks"
fi

echo "== summary"
afl-whatsup -d -s "$out" 2>/dev/null || true
for stats in "$out"/*/fuzzer_stats; do
    [ -f "$stats" ] || continue
    dir=$(dirname "$stats")
    grep -E '^(run_time|execs_done|execs_per_sec|corpus_count|edges_found|total_edges|bitmap_cvg|stability|saved_crashes|saved_hangs|unique_crashes|unique_hangs) ' "$stats" || true
    echo "crash inputs: $(find "$dir/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)  hang inputs: $(find "$dir/hangs" -type f -name 'id:*' 2>/dev/null | wc -l)  ($dir)"
done
