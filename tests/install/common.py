"""What the install, package and manual tests share: running programs and scratch folders."""
import os
import shutil
import subprocess
import sys
import tempfile


def run(args, argv0=None, cwd=None, check=True):
    """Runs a program (as argv0 when given, for vorn_d) and returns the finished process."""
    p = subprocess.run(args if argv0 is None else [argv0] + list(args[1:]), executable=args[0],
                       cwd=cwd, capture_output=True)
    if check and p.returncode != 0:
        fail(f"{' '.join(map(str, args))} exited with {p.returncode}:\n"
             f"{p.stdout.decode(errors='replace')}{p.stderr.decode(errors='replace')}")
    return p


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


def expect(condition, message):
    if not condition:
        fail(message)


class Scratch:
    """A temporary folder, removed with everything in it."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="vorn-install-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def compile_with_vorn_d(vorn_d, script, bltin, options, scratch):
    """The module vorn_d writes for `script` with `options`, in a folder of its own."""
    work = tempfile.mkdtemp(dir=scratch)
    name = os.path.basename(script)
    shutil.copy(script, os.path.join(work, name))
    shutil.copy(bltin, os.path.join(work, "bltin.def"))
    run([vorn_d] + options + [name], argv0="vorn_d", cwd=work)
    with open(os.path.join(work, os.path.splitext(name)[0] + ".bin"), "rb") as f:
        return f.read()
