#!/usr/bin/env python3
"""The Neovim setup of docs/tools.md, as written there, in a real headless Neovim: the
```lua block under "### Neovim" is the user's init.lua, `vornkit` is on the PATH, and
tests/lsp/neovim_test.lua works through two copies of examples/harbor (one saved as
Shift_JIS with its scripts a folder below vorn.toml and bltin.def, one as shipped, UTF-8),
with every folder Neovim reads or writes (home, config, data, state, cache) a fresh
temporary one.

    tests/lsp/neovim_test.py NVIM VORNKIT
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]


def documented_setup():
    """The first ```lua block after the "### Neovim" heading of docs/tools.md."""
    text = (ROOT / "docs" / "tools.md").read_text(encoding="utf-8")
    section = text[text.index("\n### Neovim\n"):]
    m = re.search(r"^```lua\n(.*?)^```$", section, re.S | re.M)
    if not m:
        sys.exit("docs/tools.md: no ```lua block under ### Neovim")
    return m.group(1)


def shift_jis_game(to):
    """examples/harbor saved as Shift_JIS, its scripts in scenes/ below vorn.toml and bltin.def."""
    harbor = ROOT / "examples" / "harbor"
    (to / "scenes").mkdir(parents=True)
    shutil.copy(harbor / "bltin.def", to / "bltin.def")
    (to / "vorn.toml").write_text('[scripts]\nencoding = "shift_jis"\n')
    for script in harbor.glob("*.src"):
        # Double-byte text in every script: one with ASCII alone reads as UTF-8 as well.
        text = "// 港の物語\n" + script.read_text(encoding="utf-8")
        (to / "scenes" / script.name).write_bytes(text.encode("cp932"))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: neovim_test.py NVIM VORNKIT")
    nvim, vornkit = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="vorn-nvim-") as tmp:
        tmp = pathlib.Path(tmp)
        sjis, utf8 = tmp / "games" / "sjis", tmp / "games" / "utf8"
        shift_jis_game(sjis)
        shutil.copytree(ROOT / "examples" / "harbor", utf8)
        init = tmp / "init.lua"
        init.write_text(documented_setup(), encoding="utf-8")

        env = dict(os.environ)
        for name, sub in [("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                          ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")]:
            (tmp / sub).mkdir(mode=0o700)
            env[name] = str(tmp / sub)
        # The setup runs `vornkit` as a user's PATH finds it: this build's.
        env["PATH"] = os.path.dirname(vornkit) + os.pathsep + env.get("PATH", "")
        env.update(VORN_SJIS_ROOT=str(sjis), VORN_UTF8_ROOT=str(utf8))
        before = {p: p.read_bytes() for p in (tmp / "games").rglob("*") if p.is_file()}
        # The timeout only keeps a hung editor from hanging the test run.
        proc = subprocess.run([nvim, "--headless", "--clean", "-n", "-u", str(init),
                               "-c", "luafile " + str(HERE / "neovim_test.lua")],
                              env=env, cwd=tmp, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=300)
        sys.stdout.write(proc.stdout)
        sys.stderr.write(proc.stderr)
        if proc.returncode != 0:
            sys.exit("Neovim reported a failure (status %d)" % proc.returncode)
        after = {p: p.read_bytes() for p in (tmp / "games").rglob("*") if p.is_file()}
        if after != before:
            sys.exit("the games were changed on disk")


if __name__ == "__main__":
    main()
