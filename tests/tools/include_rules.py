#!/usr/bin/env python3
"""Fails when a source file reaches into a layer it may not use.

The layers, bottom up: the compiler's core (src/core, one folder per phase, with
include/vorn as its public face), the tools' libraries (src/text, src/project, ...), and the
front ends (the programs, the language server's protocol, the WebAssembly door). The rules:

- no file outside the core includes a core folder ("output/...", "scanner/...": the public
  headers in include/vorn are the way in); the core's own unit tests, its differential
  test and its micro-benchmarks are the core's, and may;
- only compilation/ includes the compilation object: each phase sees its own state, and
  the front end (scanner, parser) includes nothing of the back end or the compilation: it
  reports through the parse listener and the outline recorder;
- no tools' library includes a front end, and the analysis includes neither the protocol
  nor JSON (it returns plain data);
- only the programs include CLI11.

Before reading the tree, each rule is tried on a planted breach, so that a rule that no
longer matches anything cannot pass unnoticed.

    include_rules.py PROJECT_ROOT
"""

import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
SOURCE = (".c", ".cc", ".cpp", ".h", ".hpp", ".ll", ".y")
LIBRARIES = ("text", "project", "reports", "strings", "player", "analysis")
FRONT_ENDS = ("vornkit", "lsp", "driver", "file")
# Where a file may look inside the core: the core, and the core's own tests and benchmarks.
CORE_SIDE = ("src/core/", "tests/unit/", "tests/differential/", "bench/micro.cpp", "bench/scan.cpp")
# The compiler's front end, and the core folders it never includes from.
FRONT_END = ("src/core/scanner/", "src/core/parser/")
BACK_END = ("codegen", "compilation")
# Trees that are not the project's own sources.
SKIPPED = ("node_modules", ".git")


def core_folders(root):
    core = os.path.join(root, "src", "core")
    return {d for d in os.listdir(core) if os.path.isdir(os.path.join(core, d))}


def sources(root):
    for top in ("src", "include", "tests", "fuzz", "bench", "playground"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if d not in SKIPPED and not d.startswith("build")]
            for f in files:
                if f.endswith(SOURCE):
                    path = os.path.join(folder, f)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def breaches(rel, includes, core):
    """What is wrong with one file's includes, as lines."""
    out = []
    top = lambda inc: inc.split("/", 1)[0] if "/" in inc else ""
    library = next((lib for lib in LIBRARIES if rel.startswith(f"src/{lib}/")), None)
    for inc in includes:
        first = top(inc)
        if first in core and not rel.startswith(CORE_SIDE):
            out.append(f"{rel}: includes {inc}, inside the compiler's core; use include/vorn")
        if inc.endswith("compilation.h") and not rel.startswith("src/core/compilation/"):
            out.append(f"{rel}: includes {inc}; only compilation/ sees the compilation object")
        elif rel.startswith(FRONT_END) and first in BACK_END:
            out.append(f"{rel}: the front end includes {inc}, of the back end or the compilation")
        if library and first in FRONT_ENDS:
            out.append(f"{rel}: a tools' library includes {inc}, a front end")
        if library == "analysis" and inc.startswith("nlohmann/"):
            out.append(f"{rel}: the analysis includes {inc}; it returns plain data")
        if first == "CLI" and not rel.startswith("src/vornkit/"):
            out.append(f"{rel}: includes {inc}; only the programs parse command lines")
    return out


def check(root):
    core = core_folders(root)
    found = []
    for rel, path in sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            found += breaches(rel, INCLUDE.findall(f.read()), core)
    return found


PLANTED = {
    "src/vornkit/dump.cpp": '#include "output/opcodes.h"\n',
    "src/core/codegen/genexpr.cpp": '#include "compilation/compilation.h"\n',
    "src/core/parser/tree.cpp": '#include "codegen/scope.h"\n',
    "src/player/machine.cpp": '#include "vornkit/subcommand.h"\n',
    "src/analysis/features.cpp": "#include <nlohmann/json.hpp>\n",
    "src/strings/units.cpp": "#include <CLI/CLI.hpp>\n",
}


def rules_still_bite():
    with tempfile.TemporaryDirectory() as root:
        for phase in ("output", "codegen", "compilation"):
            os.makedirs(os.path.join(root, "src", "core", phase))
        for rel, text in PLANTED.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = check(root)
        missed = [rel for rel in PLANTED if not any(line.startswith(rel + ":") for line in found)]
        if missed:
            sys.exit("include_rules.py: a rule no longer catches its breach in: " + ", ".join(missed))


def main():
    rules_still_bite()
    found = check(sys.argv[1])
    for line in found:
        print(line)
    if found:
        sys.exit(f"{len(found)} include(s) cross a layer")
    print("every include stays within its layer")


if __name__ == "__main__":
    main()
