#!/usr/bin/env python3
"""The compiler against the same compiler with the grammar as it was before operators were
declared by precedence (parser_before.y, a cascade of one rule per level): generated
programs, valid and broken, long and nested to the parser's limit, compiled by both with
the listings and line records on; status, standard error and every file written must be
the same.

    tests/differential/differential_test.py NEW_VORN OLD_VORN [unittest options]
"""

import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

NEW = OLD = None
BLTIN = "wait v\nchoose ...\nsay v\nf -\nput vv\n"

BINARY = ["+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^", "==", "!=", "<", "<=", ">", ">=", "&&", "||"]
UNARY = ["-", "+", "~", "!"]
TOKENS = BINARY + UNARY + ["(", ")", "{", "}", ";", ",", "?", ":", "if", "else", "while", "do", "switch",
                           "case", "default", "goto", "break", "continue", "return", "print", "println",
                           "x", "f", "say", "choose", "main", "1", "0", '"s"', '"t{nl}"']


class Generator:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.strict = False  # only what compiles

    def expr(self, depth):
        r = self.r
        if depth <= 0 or r.random() < 0.25:
            # Mostly what compiles; now and then a name no one declares.
            leaves = ["1", "7", "0x1F", "017", "P_TICK_TIME", "true", "f()", "2", "g()"]
            return r.choice(leaves if self.strict else leaves * 4 + ["0", "x", '"a"', '"b{c=3}"', '"s" "t"'])
        k = r.random()
        if k < 0.45:
            op = r.choice(BINARY)
            right = "7" if self.strict and op in ("/", "%") else self.expr(depth - 1)
            return f"{self.expr(depth - 1)} {op} {right}"
        if k < 0.55:
            return f"{r.choice(UNARY)}{self.expr(depth - 1)}"
        if k < 0.68:
            return f"({self.expr(depth - 1)})"
        if k < 0.78:
            return f"{self.expr(depth - 1)} ? {self.expr(depth - 1)} : {self.expr(depth - 1)}"
        if k < 0.86:
            return f"({r.choice(['g()', 'f()', 'say(1)'])}, {self.expr(depth - 1)})"
        calls = [("choose", r.randint(1, 3)), ("say", 1), ("put", 2)]
        callee, count = r.choice(calls if self.strict else calls + [("put", 3)])
        args = [r.choice(['"text{k}"', '"a" + "b"', self.expr(depth - 1)]) for _ in range(count)]
        return f"{callee}({', '.join(args)})"

    def stmt(self, depth):
        r = self.r
        e = lambda: self.expr(r.randint(0, 4))
        k = r.random()
        if depth <= 0 or k < 0.3:
            fine = [f"say({e()});", f"choose({e()}, {e()});", f"print({e()}, {e()});", f"println({e()});",
                    "g();", ";", f"return {e()};", "return;", f"say(\"{r.random()}\");"]
            return r.choice(fine if self.strict else fine * 3 + ["break;", "continue;", "goto L1;", f"{e()};"])
        if k < 0.42:
            return f"if ({e()}) {self.stmt(depth - 1)}"
        if k < 0.54:
            return f"if ({e()}) {self.stmt(depth - 1)} else {self.stmt(depth - 1)}"
        if k < 0.62:
            return f"while ({e()}) {self.stmt(depth - 1)}"
        if k < 0.68:
            return f"do {self.stmt(depth - 1)} while ({e()});"
        if k < 0.78:
            labels = ["1", "2", "3 * 4", "-5", "~9"]
            labels = r.sample(labels, 3) if self.strict else labels * 3 + ['"k"', "x"]
            cases = " ".join(f"case {label}: {self.stmt(depth - 1)}" for label in labels[: r.randint(1, 3)])
            return f"switch ({e()}) {{ {cases} default: break; }}"
        if k < 0.84 and not self.strict:
            return f"L1: {self.stmt(depth - 1)}"
        return "{ " + " ".join(self.stmt(depth - 1) for _ in range(r.randint(0, 3))) + " }"

    def program(self):
        r = self.r
        funcs = ["main", "g", "h"][: r.randint(2, 3)]
        return "".join(f"{name}() {{\n" + "\n".join("    " + self.stmt(3) for _ in range(r.randint(1, 5)))
                       + "\n}\n" for name in funcs)

    def broken(self, program):
        """A program with one token deleted, inserted or replaced."""
        r = self.r
        words = program.split(" ")
        i = r.randrange(len(words))
        k = r.random()
        if k < 0.33:
            del words[i]
        elif k < 0.66:
            words.insert(i, r.choice(TOKENS))
        else:
            words[i] = r.choice(TOKENS)
        return " ".join(words)


def compile_with(binary, folder, options):
    """Status, standard error and the files written, for vorn_d with these options."""
    for name in os.listdir(folder):
        if name not in ("prog.src", "bltin.def"):
            os.unlink(os.path.join(folder, name))
    r = subprocess.run(["vorn_d", *options, "prog.src"], executable=binary, cwd=folder, capture_output=True)
    files = {name: pathlib.Path(folder, name).read_bytes() for name in sorted(os.listdir(folder))
             if name not in ("prog.src", "bltin.def")}
    return r.returncode, r.stderr, files


class Differential(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorn-differential-")
        self.addCleanup(shutil.rmtree, self.dir)
        pathlib.Path(self.dir, "bltin.def").write_text(BLTIN)

    def same(self, source, options=("-t", "-d", "-g")):
        pathlib.Path(self.dir, "prog.src").write_bytes(source.encode() if isinstance(source, str) else source)
        new = compile_with(NEW, self.dir, options)
        old = compile_with(OLD, self.dir, options)
        self.assertEqual(old[:2], new[:2], source[:2000])
        self.assertEqual(old[2].keys(), new[2].keys(), source[:2000])
        for name in old[2]:
            self.assertEqual(old[2][name], new[2][name], f"{name} of:\n{source[:2000]}")
        return new

    def test_generated_programs_valid_and_broken(self):
        g = Generator(20261213)
        outcomes = {"ok": 0, "error": 0}
        for n in range(600):
            g.strict = n % 2 == 0
            program = g.program()
            for source in (program, g.broken(program)):
                status, _, _ = self.same(source)
                outcomes["ok" if status == 0 else "error"] += 1
        # Both kinds must be well represented, or the comparison proves little.
        self.assertGreater(outcomes["ok"], 200)
        self.assertGreater(outcomes["error"], 400)

    def test_long_programs(self):
        g = Generator(7)
        body = "\n".join("    " + g.stmt(4) for _ in range(3000))
        self.same("main() {\n" + body + "\n}\n" + "g() { return 1; }\n", ("-d", "-g"))
        chain = " + ".join(f"{i % 97} * {i % 13}" for i in range(20000))
        self.same(f"main() {{ say({chain}); say(\"a\" + \"b\" + \"c\"); }}\ng() {{ }}\n", ("-t", "-d"))

    def test_nesting_at_the_parser_limit(self):
        # For each shape, the deepest nesting that parses and the first that does not
        # ("memory exhausted") are the same for both grammars.
        shapes = {
            "parens": lambda n: "(" * n + "1" + ")" * n,
            "unary": lambda n: "-" * n + "1",
            "not": lambda n: "!~" * (n // 2) + "1",
            "right operands": lambda n: "1 + (" * n + "1" + ")" * n,
            "conditionals": lambda n: "1 ? 2 : " * n + "3",
            "calls": lambda n: "say(" * n + "1" + ")" * n,
            "mixed": lambda n: "".join(["(", "-", "1 * (", "choose(1, "][i % 4] for i in range(n)) + "1"
                                       + "".join([")", "", ")", ")"][i % 4] for i in reversed(range(n))),
        }
        for shape, make in shapes.items():
            with self.subTest(shape=shape):
                script = lambda n: f"main() {{ say({make(n)}); }}\n"
                lo, hi = 1, 12000  # lo parses, hi does not
                self.assertEqual(0, self.same(script(lo), ())[0])
                self.assertNotEqual(0, self.same(script(hi), ())[0])
                while hi - lo > 1:
                    mid = (lo + hi) // 2
                    status, err, _ = self.same(script(mid), ())
                    if status == 0:
                        lo = mid
                    else:
                        self.assertIn(b"memory exhausted", err)
                        hi = mid
                for n in (lo, hi):
                    self.same(script(n), ("-t", "-d", "-g"))


def main():
    global NEW, OLD
    NEW, OLD = os.path.abspath(sys.argv.pop(1)), os.path.abspath(sys.argv.pop(1))
    unittest.main()


if __name__ == "__main__":
    main()
