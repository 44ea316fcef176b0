#!/usr/bin/env bash
# Checking a folder of scripts, from the top of the repository:
#
#   bench/check.sh                 # 1000 scripts of about 8 KB, 5 runs of each side
#   bench/check.sh --count 200 --runs 3
#
# Compares `vornkit check -j2` over the folder with a shell loop that runs `vorn` once per
# script, as a build without vornkit would check them. Builds both in Release in
# build-bench/ (never part of the test run) and generates the scripts with bench/gen.py in
# /tmp/vorn-bench-check (reused while bench/gen.py is unchanged). Uses hyperfine when it is
# installed, else the best of the runs timed here.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$top/build-bench"
count=1000
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --count) count="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "usage: bench/check.sh [--count N] [--runs N]" >&2; exit 2 ;;
  esac
done

"$top/tools/deps" python3 bc
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target vorn vornkit >/dev/null
vorn="$build/bin/vorn"
vornkit="$build/bin/vornkit"

dir=/tmp/vorn-bench-check
stamp="$(sha256sum "$top/bench/gen.py" | cut -c1-16)-$count"
if [ "$(cat "$dir/.stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  python3 - "$top/bench" "$dir" "$count" <<'EOF'
import os, sys
sys.path.insert(0, sys.argv[1])
import gen
out, count = sys.argv[2], int(sys.argv[3])
with open(os.path.join(out, "bltin.def"), "w") as f:
    f.write(gen.bltin_def())
for i in range(count):
    gen.generate(8 / 1024, i + 1, os.path.join(out, "s%04d.src" % i), os.devnull)
EOF
  echo "$stamp" >"$dir/.stamp"
fi
cd "$dir"
echo "$count scripts, $(du -cb ./*.src | tail -1 | cut -f1) bytes, in $dir"
# Both sides must agree that every script compiles.
"$vornkit" check -j2 . >/dev/null
loop="for f in *.src; do $vorn \"\$f\" || exit 1; done"
bash -c "$loop"

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs "$runs" -n "vornkit check -j2" "$vornkit check -j2 ." -n "vorn per script" "$loop"
  exit 0
fi

best() {  # the shortest of $runs runs of the command, in seconds
  local b="" t0 t1 t
  for _ in $(seq "$runs"); do
    t0=$(date +%s.%N)
    bash -c "$1" >/dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
bash -c "$vornkit check -j2 ." >/dev/null  # warm the page cache
kit=$(best "$vornkit check -j2 .")
per=$(best "$loop")
printf 'vornkit check -j2   %.3f s\n' "$kit"
printf 'vorn per script     %.3f s\n' "$per"
printf 'ratio               %.1fx\n' "$(echo "$per / $kit" | bc -l)"
