#!/bin/bash
# One libFuzzer campaign of the translation files (catalog_fuzz.cpp): their readers,
# writers, merging and translating, run as module_fuzz.sh runs the module reader's:
#
#   fuzz/catalog_fuzz.sh [SECONDS [OUT_DIR [JOBS]]]   (defaults: 600, /tmp/vornkit-catalog-fuzz-out, 1)
#
# The seeds are the translation files of the example scripts and the regression corpus
# (see catalog_seeds.py). A finding, once fixed, goes to fuzz/catalog-regressions/ under a
# name that says what went wrong; the test run replays every file there through the same
# target built without libFuzzer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
VORN_MODULE_FUZZ_TARGET=vornkit_catalog_fuzz VORN_FUZZ_SEEDER="$here/catalog_seeds.py" \
    exec "$here/module_fuzz.sh" "${1:-600}" "${2:-/tmp/vornkit-catalog-fuzz-out}" "${3:-1}"
