#!/usr/bin/env bash
# Compile-speed benchmark, from the top of the repository:
#
#   bench/run.sh                       # 1, 8 and 64 MB inputs, 5 runs each, prints the table
#   bench/run.sh --sizes 1 8 --runs 3  # other options go to bench/run.py
#   bench/run.sh --micro               # also runs the micro-benchmarks (vorn_micro)
#   bench/run.sh --relax               # linking instead: chains of shrinking jumps (bench/relax.py)
#   bench/run.sh --relax --counts 10000 --baseline /elsewhere/build/bin/vorn
#   bench/run.sh --update              # strings --update against msgmerge (bench/update.py)
#
# Builds the compiler and the micro-benchmarks in Release in build-bench/ (never part of
# the test run), generates the inputs in /tmp/vorn-bench (reused while bench/gen.py is
# unchanged) and compares vorn_d with luac5.4 on the equivalent Lua programs.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$top/build-bench"

micro=0
relax=0
update=0
args=()
for a in "$@"; do
  case "$a" in
    --micro) micro=1 ;;
    --relax) relax=1 ;;
    --update) update=1 ;;
    *) args+=("$a") ;;
  esac
done

"$top/tools/deps" lua5.4 time libbenchmark-dev python3 gettext
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON >/dev/null
if [ "$update" = 1 ]; then
  cmake --build "$build" -j2 --target vornkit >/dev/null
  exec python3 "$top/bench/update.py" --vornkit "$build/bin/vornkit" "${args[@]+"${args[@]}"}"
fi
cmake --build "$build" -j2 --target vorn vorn_micro vorn_scan >/dev/null

if [ "$relax" = 1 ]; then
  python3 "$top/bench/relax.py" --vorn "$build/bin/vorn" "${args[@]+"${args[@]}"}"
else
  python3 "$top/bench/run.py" --vorn "$build/bin/vorn" --scan "$build/bench/vorn_scan" "${args[@]+"${args[@]}"}"
fi

if [ "$micro" = 1 ]; then
  echo
  "$build/bench/vorn_micro" --benchmark_min_time=0.2
fi
