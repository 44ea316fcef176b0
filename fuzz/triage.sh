#!/bin/bash
# Replays fuzzer findings (or any harness inputs) with the plain harness and the sanitizer
# harness and says for each what really happens:
#
#   fuzz/triage.sh [PATH...]     (default: the crashes/ and hangs/ of /tmp/vorn-fuzz-out)
#
# A PATH is an input file, a folder of inputs, or an afl-fuzz output folder. One line per
# input: the verdict of the plain run, the verdict of the sanitizer run, the name, and the
# first line of what went wrong. Verdicts: ok (status 0, no output on stderr), error
# (status 1, exactly one "prog.src: ..." line; a message that ends in a line feed taken
# from the token text, as "string not closed" at a line end gives, counts as one line),
# usage (status 1 and the usage text: restricted mode takes no options, so an option byte
# with 0x40 and any option bit gives it), and the findings: SIGNAL-n, SANITIZER, HANG (over the time limit), STDERR (any other
# status or stderr). Exits 1 when there is any finding.
#
# Environment: VORN_FUZZ_PLAIN, VORN_FUZZ_ASAN the two harness binaries (default
# build-fuzz-plain/fuzz/vorn_fuzz, built here when missing, and build-fuzz/fuzz/vorn_fuzz);
# VORN_FUZZ_TIMEOUT seconds per run (default 2).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
plain=${VORN_FUZZ_PLAIN:-$root/build-fuzz-plain/fuzz/vorn_fuzz}
asan=${VORN_FUZZ_ASAN:-$root/build-fuzz/fuzz/vorn_fuzz}
limit=${VORN_FUZZ_TIMEOUT:-2}

if [ ! -x "$plain" ] && [ -z "${VORN_FUZZ_PLAIN:-}" ]; then
    cmake -S "$root" -B "$root/build-fuzz-plain" -DVORN_FUZZ=ON -DVORN_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build "$root/build-fuzz-plain" -j2 --target vorn_fuzz >/dev/null || exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export VORN_FUZZ_TMP=$scratch

# verdict BINARY FILE: prints "verdict<TAB>first line of the trouble"
verdict() {
    local err st
    err=$(timeout -s KILL "$limit" "$1" "$2" 2>&1 >/dev/null)
    st=$?
    if [ $st -eq 137 ]; then echo "HANG	over ${limit}s"; return; fi
    if grep -q -E '^(==[0-9]+==ERROR|SUMMARY: |.*runtime error:)' <<<"$err"; then
        echo "SANITIZER	$(grep -m1 -E 'SUMMARY: |runtime error:|ERROR: ' <<<"$err")"
        return
    fi
    if [ $st -gt 128 ]; then echo "SIGNAL-$((st - 128))	$(head -n1 <<<"$err")"; return; fi
    if [ $st -eq 0 ] && [ -z "$err" ]; then echo "ok	"; return; fi
    if [ $st -eq 1 ] && [[ $err == "Usage: vorn "* ]]; then echo "usage	"; return; fi
    local lines
    lines=$(printf '%s' "$err" | grep -c '')
    if [ $st -eq 1 ] && [[ $err == prog.src:* ]]; then
        if [ "$lines" -eq 1 ]; then echo "error	$err"; return; fi
        if [ "$lines" -eq 2 ] && grep -q -E '(string|embedded tag) not closed "$' <<<"$err"; then
            echo "error	$(head -n1 <<<"$err")"
            return
        fi
    fi
    echo "STDERR	status $st: $(head -c 200 <<<"$err" | tr '\n' '|')"
}

inputs=()
[ $# -eq 0 ] && set -- /tmp/vorn-fuzz-out
for p in "$@"; do
    if [ -f "$p" ]; then
        inputs+=("$p")
    elif [ -d "$p" ]; then
        while IFS= read -r f; do inputs+=("$f"); done < <(
            if compgen -G "$p/*/fuzzer_stats" >/dev/null; then
                find "$p"/*/crashes "$p"/*/hangs -type f -name 'id:*' 2>/dev/null
            else
                find "$p" -maxdepth 1 -type f ! -name '*.md' ! -name 'README*'
            fi | sort)
    fi
done

findings=0
for f in "${inputs[@]}"; do
    IFS=$'\t' read -r pv pmsg <<<"$(ASAN_OPTIONS= verdict "$plain" "$f")"
    IFS=$'\t' read -r av amsg <<<"$(ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 verdict "$asan" "$f")"
    msg=$pmsg
    case $av in ok | error | usage) ;; *) msg=$amsg ;; esac
    case "$pv $av" in "ok ok" | "error error" | "usage usage") ;; *) findings=$((findings + 1)) ;; esac
    printf '%-10s %-10s %s  %s\n' "$pv" "$av" "$f" "$msg"
done
echo "${#inputs[@]} inputs, $findings with a finding"
[ $findings -eq 0 ]
