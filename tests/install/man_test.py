#!/usr/bin/env python3
"""Every option the programs' help shows is documented in the manual pages: vorn_d's and
vorn's usage text in vorn(1), `vornkit --help` in vornkit(1)'s GLOBAL OPTIONS, and each
subcommand's --help (the subcommands the built vornkit has) in its own section, VORNKIT
<NAME> (or among the global options, as --help is). An option counts as documented where
the page sets it in bold.

usage: man_test.py VORN VORNKIT MAN_DIR
"""
import os
import re
import sys

from common import expect, fail, run


def help_options(text):
    """The options in the first column of a help text: "  -o,--output OUT  ..." gives -o
    and --output."""
    options = []
    for line in text.splitlines():
        m = re.match(r"\s+(-\S+)", line)
        if m:
            options += m.group(1).split(",")
    return options


def subcommands(text):
    """The names listed under "Subcommands:" in vornkit's help."""
    names, inside = [], False
    for line in text.splitlines():
        if line.strip() == "Subcommands:":
            inside = True
        elif inside and re.match(r"\s+\S", line):
            names.append(line.split()[0])
        elif inside and line.strip():
            inside = False
    return names


def sections(page):
    """The page's sections by heading, each with the options it sets in bold."""
    with open(page, encoding="utf-8") as f:
        roff = f.read().replace("\\-", "-")
    found, name = {}, None
    for line in roff.splitlines():
        if line.startswith(".SH"):
            name = line[3:].strip().strip('"')
            found[name] = set()
        elif name is not None:
            found[name].update(re.findall(r"\\fB(-[^\\\s]+)\\f", line))
    return found


def check(page, section, options, source, also=None):
    """Each of `options` is documented in `section` (or in the section `also`)."""
    documented = sections(page)
    expect(section in documented, f"{os.path.basename(page)} has no section {section} (for {source})")
    missing = [o for o in options if o not in documented[section] | documented.get(also, set())]
    expect(options, f"no options found in {source}: the help text was not understood")
    expect(not missing, f"{os.path.basename(page)}, {section}: {source} shows {missing}, not documented")


def main():
    vorn, vornkit, man_dir = sys.argv[1:4]
    vorn_page = os.path.join(man_dir, "vorn.1")
    vornkit_page = os.path.join(man_dir, "vornkit.1")
    for argv0 in ["vorn_d", "vorn"]:
        usage = run([vorn], argv0=argv0, check=False).stderr.decode()
        check(vorn_page, "OPTIONS", help_options(usage), f"{argv0}'s usage")
    top = run([vornkit, "--help"]).stdout.decode()
    check(vornkit_page, "GLOBAL OPTIONS", help_options(top), "vornkit --help")
    names = subcommands(top)
    expect(names, "vornkit --help lists no subcommands")
    for name in names:
        text = run([vornkit, name, "--help"]).stdout.decode()
        check(vornkit_page, "VORNKIT " + name.upper(), help_options(text), f"vornkit {name} --help",
              also="GLOBAL OPTIONS")  # --help, the same for every subcommand
    print("ok:", ", ".join(names))


if __name__ == "__main__":
    main()
