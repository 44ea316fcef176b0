#!/usr/bin/env python3
"""Runs tests/lsp/neovim_test.lua in a headless Neovim against `vornkit lsp`, with every
folder Neovim reads or writes (home, config, data, state, cache) in a fresh temporary one.

    tests/lsp/neovim_test.py NVIM VORNKIT
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent

# An error on line 5 after double-byte text; greet() defined on line 8, with a misspelt
# built-in on line 9 that a quick fix mends; wait is built-in 0.
SCRIPT = """\
// 場面
main() {
    println("「{nl}");
    greet();
    println("日本"); nothere();
    wait(1);
}
greet() {
    print("やあ"); wiat(1);
}
"""


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: neovim_test.py NVIM VORNKIT")
    nvim, vornkit = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="vorn-nvim-") as tmp:
        tmp = pathlib.Path(tmp)
        work = tmp / "scripts"
        work.mkdir()
        shutil.copy(HERE.parents[1] / "examples" / "bltin.def", work / "bltin.def")
        script = work / "scene.src"
        script.write_bytes(SCRIPT.encode("cp932"))
        env = dict(os.environ)
        for name, sub in [("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                          ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")]:
            (tmp / sub).mkdir(mode=0o700)
            env[name] = str(tmp / sub)
        env.update(VORNKIT=vornkit, VORN_ROOT=str(work), VORN_SCRIPT=str(script))
        before = script.read_bytes()
        # The timeout only keeps a hung editor from hanging the test run.
        proc = subprocess.run([nvim, "--headless", "--clean", "-n", "-c", "luafile " + str(HERE / "neovim_test.lua")],
                              env=env, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=300)
        sys.stdout.write(proc.stdout)
        sys.stderr.write(proc.stderr)
        if proc.returncode != 0:
            sys.exit("Neovim reported a failure (status %d)" % proc.returncode)
        if script.read_bytes() != before:
            sys.exit("the script was changed on disk")


if __name__ == "__main__":
    main()
