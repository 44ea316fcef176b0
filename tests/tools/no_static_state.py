#!/usr/bin/env python3
"""Fails when the compiler library holds mutable state of its own.

Every piece of a compilation's state belongs to its compilation object, so that any number
of compilations can run in one process, one after another or at once. Reads the symbol
tables of the library's object files and lists every data object placed in a writable
section (.data, .bss and their thread-local kin; .data.rel.ro is read-only once loaded):
a namespace-scope or static variable, or a constant that needs code to initialise it.
What the compiler and the sanitizers add for their own use is not state.

    no_static_state.py OBJDUMP LIBRARY.a
"""

import re
import subprocess
import sys

WRITABLE = re.compile(r"^\.(data|bss|tdata|tbss)(\.|$)")
READ_ONLY = re.compile(r"^\.data\.rel\.ro(\.|$)")
# What sanitizers and coverage add to every object is theirs, not the compiler's.
INSTRUMENTATION = ("DW.ref.", "__asan", "___asan", "__odr_asan", "__ubsan", "__gcov", "__sancov")
# objdump -t: value, flag characters, section, tab, size, name
LINE = re.compile(r"^[0-9a-f]+ (.{7}) (\S+)\t[0-9a-f]+ (?:\.hidden )?(\S+)$")


def main():
    objdump, library = sys.argv[1], sys.argv[2]
    out = subprocess.run([objdump, "-t", "-C", library], check=True, capture_output=True, text=True).stdout
    member, found, objects = "", [], 0
    for line in out.splitlines():
        if "file format" in line:
            member = line.split(":")[0]
            continue
        m = LINE.match(line)
        if not m or "O" not in m.group(1):
            continue
        objects += 1
        section, name = m.group(2), m.group(3)
        if WRITABLE.match(section) and not READ_ONLY.match(section) and not name.startswith(INSTRUMENTATION):
            found.append("%s: %s (%s)" % (member, name, section))
    if objects == 0:
        print("no data objects found in %s: is it the library?" % library)
        return 1
    if found:
        print("mutable state in the compiler library:")
        for f in found:
            print("  " + f)
        return 1
    print("%d data objects, none writable" % objects)
    return 0


if __name__ == "__main__":
    sys.exit(main())
