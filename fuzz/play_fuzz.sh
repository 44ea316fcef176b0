#!/bin/bash
# One libFuzzer campaign of the player's machine and explorer (play_fuzz.cpp), seeded and
# run as module_fuzz.sh runs the module reader's:
#
#   fuzz/play_fuzz.sh [SECONDS [OUT_DIR [JOBS]]]   (defaults: 600, /tmp/vornkit-play-fuzz-out, 1)
#
# A finding, once fixed, goes to fuzz/play-regressions/; the test run replays every file
# there through the same target built without libFuzzer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
VORN_MODULE_FUZZ_TARGET=vornkit_play_fuzz exec "$here/module_fuzz.sh" "${1:-600}" "${2:-/tmp/vornkit-play-fuzz-out}" "${3:-1}"
