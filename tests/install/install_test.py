#!/usr/bin/env python3
"""cmake --install puts the programs, the library, its header, the manual pages and the
CMake package under a prefix; a small game project finds it there with find_package(vorn)
and builds with it, with the generator given: its modules are vorn_d's bytes, a game
program linked with vorn::vorn compiles the same bytes, and a changed script rebuilds its
module alone while a changed bltin.def rebuilds them all. A tool of the game's, built on
<vorn/module.h> alone, reads a module back as vorn_d's code listing shows it. A C program
built with pkg-config against the shared library compiles the same bytes too.

usage: install_test.py CMAKE BUILD_DIR SAMPLE_DIR GENERATOR
"""
import glob
import os
import re
import shutil
import subprocess
import sys

from common import Scratch, compile_with_vorn_d, expect, fail, run

SCRIPTS = ["intro", "shop", "ending"]
OPTIONS = ["-g", "-e"]  # the sample's OPTIONS, less --full


def set_age(path, seconds_ago, now):
    os.utime(path, ns=(now - seconds_ago * 10**9,) * 2)


def check_listing_tool(build, vorn_d, project, scratch):
    """The sample's listing tool reads shop.bin as vorn_d -d lists it, and refuses a cut module."""
    work = os.path.join(scratch, "listing")
    os.mkdir(work)
    for f in ["shop.src", "bltin.def"]:
        shutil.copy(os.path.join(project, "scripts", f), work)
    run([vorn_d] + OPTIONS + ["-d", "shop.src"], argv0="vorn_d", cwd=work)
    with open(os.path.join(work, "shop.lsd"), encoding="ascii") as f:
        # The listing's instructions with their marks as blanks; its "line" lines are not code.
        expected = [" " + line[1:] if line[:1] == ">" else line
                    for line in f.read().splitlines() if not line.startswith("line ")]
    tool = os.path.join(build, "listing")
    got = run([tool, os.path.join(work, "shop.bin")]).stdout.decode("ascii").splitlines()
    expect(got[:len(expected)] == expected,
           "the listing tool's code differs from vorn_d's listing:\n" + "\n".join(got))
    strings = sorted(line.split(" ", 2)[2] for line in got[len(expected):])
    expect(strings == ["Buy a lamp", "Come again.\\x0a", "Leave", "Thank you!\\x0a"],
           f"the listing tool's strings: {strings}")
    cut = os.path.join(work, "cut.bin")
    with open(os.path.join(work, "shop.bin"), "rb") as f, open(cut, "wb") as out:
        out.write(f.read()[:10])
    p = run([tool, cut], check=False)
    expect(p.returncode == 1 and p.stderr.decode() == f"{cut}: shorter than the 24-byte header (file size 10)\n",
           f"the listing tool on a cut module: status {p.returncode}, {p.stderr!r}")


def main():
    cmake, build_dir, sample, generator = sys.argv[1:5]
    with Scratch() as scratch:
        prefix = os.path.join(scratch, "prefix")
        run([cmake, "--install", build_dir, "--prefix", prefix])
        for wanted in ["bin/vorn", "bin/vornkit", "include/vorn/compiler.h", "include/vorn/module.h",
                       "include/vorn/language.h", "include/vorn/vorn.h",
                       "share/man/man1/vorn.1", "share/man/man1/vornkit.1"]:
            expect(os.path.isfile(os.path.join(prefix, wanted)), f"{wanted} not installed")
        vorn_d = os.path.join(prefix, "bin/vorn_d")
        expect(os.path.islink(vorn_d) and os.readlink(vorn_d) == "vorn", "bin/vorn_d is not a link to vorn")
        for wanted in ["libvorn.a", "libvorn.so", "libvorn.so.1", "pkgconfig/vorn.pc",
                       "cmake/vorn/vornConfig.cmake", "cmake/vorn/vornConfigVersion.cmake"]:
            expect(glob.glob(os.path.join(prefix, "lib*", wanted)), f"{wanted} not installed")
        libdir = os.path.dirname(glob.glob(os.path.join(prefix, "lib*", "libvorn.so.1"))[0])
        soname = run(["objdump", "-p", os.path.join(libdir, "libvorn.so")]).stdout.decode()
        expect(re.search(r"SONAME\s+libvorn\.so\.1\b", soname), "libvorn.so has no SONAME libvorn.so.1")

        # Everything the build reads is made older than the build, so that only the
        # changes made below count.
        now = os.stat(scratch).st_mtime_ns
        project = os.path.join(scratch, "game")
        shutil.copytree(sample, project)
        for folder, _, files in os.walk(project):
            for f in files:
                set_age(os.path.join(folder, f), 1000, now)
        set_age(os.path.join(prefix, "bin/vornkit"), 2000, now)

        build = os.path.join(scratch, "build")
        run([cmake, "-S", project, "-B", build, "-G", generator, f"-DCMAKE_PREFIX_PATH={prefix}"])
        run([cmake, "--build", build, "-j2"])

        bltin = os.path.join(project, "scripts/bltin.def")
        modules = {s: os.path.join(build, "modules", s + ".bin") for s in SCRIPTS}
        for s in SCRIPTS:
            script = os.path.join(project, "scripts", s + ".src")
            expected = compile_with_vorn_d(vorn_d, script, bltin, OPTIONS, scratch)
            with open(modules[s], "rb") as f:
                expect(f.read() == expected, f"{s}.bin differs from vorn_d's module")
        game = run([os.path.join(build, "game"), bltin, os.path.join(project, "scripts/shop.src")])
        with open(modules["shop"], "rb") as f:
            expect(game.stdout == f.read(), "the game's own compilation differs from the module")

        check_listing_tool(build, vorn_d, project, scratch)

        # The C interface, as a C program finds it: pkg-config over the installed tree.
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "vorn"], env=env, capture_output=True, check=True)
        editor = os.path.join(scratch, "editor")
        run(["cc", "-o", editor, os.path.join(project, "editor.c")] + flags.stdout.decode().split())
        env["LD_LIBRARY_PATH"] = libdir
        for s in SCRIPTS:
            c = subprocess.run([editor, bltin, os.path.join(project, "scripts", s + ".src")], env=env,
                               capture_output=True)
            with open(modules[s], "rb") as f:
                expect(c.returncode == 0 and c.stdout == f.read(), f"the C program's {s}.bin differs: {c.stderr!r}")

        def rebuilt_after(change):
            """Which modules a build remakes after `change`."""
            for m in modules.values():
                set_age(m, 500, now)
            change()
            run([cmake, "--build", build, "-j2"])
            return sorted(s for s, m in modules.items() if os.stat(m).st_mtime_ns != now - 500 * 10**9)

        # A change is a time after the build's own (Ninja compares with the times it logged).
        def touch(path, seconds_ahead):
            return lambda: set_age(path, -seconds_ahead, now)

        cases = [
            ("nothing changed", lambda: None, []),
            ("intro.src touched", touch(os.path.join(project, "scripts/intro.src"), 100), ["intro"]),
            ("bltin.def touched", touch(bltin, 200), sorted(SCRIPTS)),
        ]
        for what, change, expected in cases:
            got = rebuilt_after(change)
            expect(got == expected, f"{what}: rebuilt {got}, expected {expected}")
    print("ok:", generator)


if __name__ == "__main__":
    main()
