#!/usr/bin/env python3
"""CPack makes a Debian package whose dependencies dpkg-shlibdeps worked out; unpacked
into a scratch root, its programs run from there: vorn -V, vorn_d on an example (the same
module as the build tree's vorn_d), vornkit --version.

usage: package_test.py CPACK BUILD_DIR BUILT_VORN EXAMPLES_DIR VERSION
"""
import glob
import os
import re
import sys

from common import Scratch, compile_with_vorn_d, expect, run


def main():
    cpack, build_dir, built_vorn, examples, version = sys.argv[1:6]
    with Scratch() as scratch:
        out = os.path.join(scratch, "package")
        run([cpack, "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-G", "DEB", "-B", out])
        debs = glob.glob(os.path.join(out, "*.deb"))
        expect(len(debs) == 1, f"expected one .deb, found {debs}")
        depends = run(["dpkg-deb", "-f", debs[0], "Depends"]).stdout.decode()
        # The shared libraries the programs load, as dpkg-shlibdeps names their packages.
        for wanted in [r"\blibc6\b", r"\blibsodium\d+\b"]:
            expect(re.search(wanted, depends), f"Depends lacks {wanted}: {depends}")

        root = os.path.join(scratch, "root")
        run(["dpkg-deb", "-x", debs[0], root])
        bin_dir = os.path.join(root, "usr/bin")
        expect(os.readlink(os.path.join(bin_dir, "vorn_d")) == "vorn", "usr/bin/vorn_d is not a link to vorn")
        for page in ["vorn.1", "vornkit.1"]:
            expect(glob.glob(os.path.join(root, "usr/share/man/man1", page + "*")), f"{page} not packaged")

        v = run([os.path.join(bin_dir, "vorn"), "-V"])
        expect(v.stdout.decode().startswith("vorn "), f"vorn -V printed {v.stdout!r}")
        k = run([os.path.join(bin_dir, "vornkit"), "--version"])
        expect(k.stdout.decode() == f"vornkit {version}\n", f"vornkit --version printed {k.stdout!r}")

        script = os.path.join(examples, "scene.src")
        bltin = os.path.join(examples, "bltin.def")
        packaged = compile_with_vorn_d(os.path.join(bin_dir, "vorn_d"), script, bltin, ["-g"], scratch)
        built = compile_with_vorn_d(os.path.join(os.path.dirname(built_vorn), "vorn_d"), script, bltin, ["-g"], scratch)
        expect(packaged == built, "the packaged vorn_d writes another module than the built one")
    print("ok:", os.path.basename(debs[0]))


if __name__ == "__main__":
    main()
