#!/usr/bin/env python3
"""Fails when a compiler phase reaches into another phase's state.

Each phase owns its state and is handed only what it uses; the compilation alone puts
them together. So compilation/compilation.h, which holds every phase, is included only by
the files of src/core/compilation, anywhere in the repository; and the front end (the
scanner and the parser with its tree builders) includes nothing of the back end: it
reports through the parse listener and the outline recorder.

    phase_includes.py REPOSITORY
"""

import os
import re
import sys

SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".y", ".ll")
# The folders scanned: everything that is built or generated from.
TOP_FOLDERS = ("src", "include", "bench", "tests", "fuzz", "playground", "tools")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)
CORE = os.path.join("src", "core")
# The front end's folders, and the folders of the core they never include from.
FRONT_END = ("scanner", "parser")
FRONT_END_MAY_NOT = ("codegen", "compilation")


def folder_of(path):
    """The core folder an included path names ("codegen" for "codegen/scope.h"), or None."""
    parts = os.path.normpath(path).split(os.sep)
    parts = [p for p in parts if p not in ("..", ".")]
    return parts[-2] if len(parts) >= 2 else None


def problems(top):
    found, files = [], 0
    for first in TOP_FOLDERS:
        for root, dirs, names in os.walk(os.path.join(top, first)):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "node_modules"]
            for name in names:
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(root, name)
                rel = os.path.relpath(path, top)
                files += 1
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                here = os.path.relpath(root, os.path.join(top, CORE))
                in_core = not here.startswith("..")
                phase = here.split(os.sep)[0] if in_core else None
                for m in INCLUDE.finditer(text):
                    included = m.group(1)
                    line = text.count("\n", 0, m.start()) + 1
                    folder = folder_of(included)
                    if os.path.basename(included) == "compilation.h" and phase != "compilation":
                        found.append("%s:%d: includes %s, which only src/core/compilation may" % (rel, line, included))
                    elif phase in FRONT_END and folder in FRONT_END_MAY_NOT:
                        found.append("%s:%d: the %s includes %s, a header of the back end or the compilation"
                                     % (rel, line, phase, included))
    return found, files


def main():
    top = sys.argv[1]
    if not os.path.isdir(os.path.join(top, CORE)):
        print("no %s under %s: is it the repository?" % (CORE, top))
        return 1
    found, files = problems(top)
    for f in found:
        print(f)
    print("%d files read, %d includes that reach into another phase's state" % (files, len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
