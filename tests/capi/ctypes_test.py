#!/usr/bin/env python3
"""The C interface from Python's ctypes, as an editor or a build script in Python would use
libvorn.so: for the example scripts and every option letter, the module is vorn_d's own
bytes and reads back with the header its letters ask for and code that tiles; a script
vorn_d refuses gives vorn_d's error line and a documented code; hostile input, as a script
or as a module, gives one clear error.

usage: ctypes_test.py LIBVORN_SO VORN_D EXAMPLES_DIR
"""
import ctypes
import os
import random
import subprocess
import sys
import tempfile

failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)


class Diagnostic(ctypes.Structure):
    _fields_ = [("code", ctypes.c_char_p), ("severity", ctypes.c_int), ("line", ctypes.c_int32),
                ("column", ctypes.c_int32), ("end_column", ctypes.c_int32), ("message", ctypes.c_char_p),
                ("rendered", ctypes.c_char_p), ("note_count", ctypes.c_size_t)]


class Note(ctypes.Structure):
    _fields_ = [("line", ctypes.c_int32), ("column", ctypes.c_int32), ("end_column", ctypes.c_int32),
                ("message", ctypes.c_char_p)]


class Header(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_uint32), ("stored_crc", ctypes.c_uint32), ("computed_crc", ctypes.c_uint32),
                ("main_entry", ctypes.c_int32), ("event_entry", ctypes.c_int32), ("strings_offset", ctypes.c_int32)]


class Instruction(ctypes.Structure):
    _fields_ = [("position", ctypes.c_int32), ("operand", ctypes.c_int32), ("target", ctypes.c_int32),
                ("opcode", ctypes.c_uint8), ("size", ctypes.c_uint8), ("name", ctypes.c_char_p)]


OK, FAILED, INVALID = 0, 1, 2
ACCEPT_BAD_CRC = 0x01
LETTERS = {"t": 0x01, "d": 0x02, "g": 0x04, "b": 0x08, "p": 0x10, "e": 0x20}
MODULE_FLAGS = {"b": 0x01, "p": 0x02, "e": 0x04}


def load(path):
    lib = ctypes.CDLL(path)
    p = ctypes.c_void_p
    lib.vorn_builtins_from_text.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(p)]
    lib.vorn_builtins_free.argtypes = [p]
    lib.vorn_compile.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, p, ctypes.c_uint32,
                                 ctypes.POINTER(p)]
    lib.vorn_result_module.argtypes = [p, ctypes.POINTER(ctypes.POINTER(ctypes.c_uint8)),
                                       ctypes.POINTER(ctypes.c_size_t)]
    lib.vorn_result_diagnostic_count.argtypes = [p, ctypes.POINTER(ctypes.c_size_t)]
    lib.vorn_result_diagnostic.argtypes = [p, ctypes.c_size_t, ctypes.POINTER(Diagnostic)]
    lib.vorn_result_note.argtypes = [p, ctypes.c_size_t, ctypes.c_size_t, ctypes.POINTER(Note)]
    lib.vorn_result_free.argtypes = [p]
    lib.vorn_module_read.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint32, ctypes.POINTER(p)]
    lib.vorn_module_error.argtypes = [p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_char_p)]
    lib.vorn_module_header.argtypes = [p, ctypes.POINTER(Header)]
    lib.vorn_module_instruction_count.argtypes = [p, ctypes.POINTER(ctypes.c_size_t)]
    lib.vorn_module_instruction.argtypes = [p, ctypes.c_size_t, ctypes.POINTER(Instruction)]
    lib.vorn_module_free.argtypes = [p]
    lib.vorn_version.restype = ctypes.c_char_p
    return lib


class Compiler:
    def __init__(self, lib):
        self.lib = lib

    def builtins(self, text):
        b = ctypes.c_void_p()
        status = self.lib.vorn_builtins_from_text(text, len(text), ctypes.byref(b))
        return status, b

    def compile(self, source, table, flags, name=b"prog.src"):
        r = ctypes.c_void_p()
        status = self.lib.vorn_compile(source, len(source), name, table, flags, ctypes.byref(r))
        data, size = ctypes.POINTER(ctypes.c_uint8)(), ctypes.c_size_t()
        expect(self.lib.vorn_result_module(r, ctypes.byref(data), ctypes.byref(size)) == OK, "module of a result")
        module = ctypes.string_at(data, size.value) if size.value else b""
        count = ctypes.c_size_t()
        self.lib.vorn_result_diagnostic_count(r, ctypes.byref(count))
        diags = []
        self.notes = []  # of each diagnostic, (line, column, end, message)
        for i in range(count.value):
            d = Diagnostic()
            expect(self.lib.vorn_result_diagnostic(r, i, ctypes.byref(d)) == OK, "diagnostic %d" % i)
            diags.append((d.code, d.line, d.column, d.end_column, d.rendered))
            notes = []
            for k in range(d.note_count):
                n = Note()
                expect(self.lib.vorn_result_note(r, i, k, ctypes.byref(n)) == OK, "note %d of %d" % (k, i))
                notes.append((n.line, n.column, n.end_column, n.message))
            self.notes.append(notes)
        self.lib.vorn_result_free(r)
        return status, module, diags

    def read(self, module, flags=0):
        """(status, fault, message, header, instructions) of a module's bytes."""
        m = ctypes.c_void_p()
        status = self.lib.vorn_module_read(module, len(module), flags, ctypes.byref(m))
        fault, text = ctypes.c_int(), ctypes.c_char_p()
        expect(self.lib.vorn_module_error(m, ctypes.byref(fault), ctypes.byref(text)) == OK, "module error")
        message = text.value  # copied now: the text lives as long as the handle
        header, count = Header(), ctypes.c_size_t()
        has_header = self.lib.vorn_module_header(m, ctypes.byref(header)) == OK
        self.lib.vorn_module_instruction_count(m, ctypes.byref(count))
        code = []
        for i in range(count.value):
            ins = Instruction()
            expect(self.lib.vorn_module_instruction(m, i, ctypes.byref(ins)) == OK, "instruction %d" % i)
            code.append((ins.position, ins.size, ins.name))
        self.lib.vorn_module_free(m)
        return status, fault.value, message, header if has_header else None, code


def vorn_d(exe, folder, source, bltin, letters):
    with open(os.path.join(folder, "prog.src"), "wb") as f:
        f.write(source)
    with open(os.path.join(folder, "bltin.def"), "wb") as f:
        f.write(bltin)
    if os.path.exists(os.path.join(folder, "prog.bin")):
        os.remove(os.path.join(folder, "prog.bin"))
    # Started under the name vorn_d: the name chooses the full option set.
    run = subprocess.run(["vorn_d"] + ["-" + l for l in letters] + ["prog.src"], executable=exe, cwd=folder,
                         capture_output=True)
    module = b""
    if run.returncode == 0:
        with open(os.path.join(folder, "prog.bin"), "rb") as f:
            module = f.read()
    return run.returncode, module, run.stderr


def main():
    lib_path, exe, examples = sys.argv[1:4]
    c = Compiler(load(lib_path))
    with open(os.path.join(examples, "bltin.def"), "rb") as f:
        bltin = f.read()
    status, table = c.builtins(bltin)
    expect(status == OK, "examples/bltin.def refused")
    scripts = sorted(n for n in os.listdir(examples) if n.endswith(".src"))
    expect(scripts, "no example scripts")
    with tempfile.TemporaryDirectory() as folder:
        # The module of every example under each module letter and all of them: vorn_d's.
        for name in scripts:
            with open(os.path.join(examples, name), "rb") as f:
                source = f.read()
            for letters in ["", "g", "b", "p", "e", "gbpe"]:
                flags = sum(LETTERS[l] for l in letters)
                want_status, want_module, want_err = vorn_d(exe, folder, source, bltin, letters)
                status, module, diags = c.compile(source, table, flags)
                what = "%s with -%s" % (name, letters or "(none)")
                expect(status == (OK if want_status == 0 else FAILED), what + ": status")
                expect(module == want_module, what + ": module differs from vorn_d's")
                if want_status == 0:
                    status, fault, message, header, code = c.read(want_module)
                    want_flags = sum(MODULE_FLAGS.get(l, 0) for l in letters)
                    expect(status == OK and fault == 0 and message == b"", what + ": module not read: %r" % message)
                    expect(header and header.flags == want_flags and header.stored_crc == header.computed_crc,
                           what + ": header")
                    expect(code and code[0][0] == 0 and all(a[0] + a[1] == b[0] for a, b in zip(code, code[1:])) and
                           header and code[-1][0] + code[-1][1] == header.strings_offset - 24,
                           what + ": the instructions do not tile the code")
                if want_status:
                    expect(diags and diags[0][4] + b"\n" == want_err, what + ": error line differs")

        # Scripts vorn_d refuses: its line, and a code of the reference.
        broken = [b"main() {\n  print(\"ab\n\");\n}\n", b"main() { x = 1; }\n", b"main() {\n  say(1 2);\n}\n",
                  b"f() { }\n", b"main() { {c9} }\n", b"main() { print(\"{zz}\"); }\n"]
        rng = random.Random(7)
        for _ in range(20):  # hostile bytes: NULs, control bytes, half double-byte characters
            broken.append(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 200))))
        for source in broken:
            want_status, _, want_err = vorn_d(exe, folder, source, bltin, "")
            status, module, diags = c.compile(source, table, 0)
            what = repr(source[:40])
            if want_status == 0:
                expect(status == OK, what + ": vorn_d compiles it, the library does not")
                continue
            expect(status == FAILED and module == b"", what + ": not a failure without a module")
            expect(len(diags) == 1, what + ": %d diagnostics" % len(diags))
            if diags:
                code, line, column, end, rendered = diags[0]
                expect(rendered + b"\n" == want_err, what + ": %r, vorn_d %r" % (rendered, want_err))
                expect(code and code.decode().replace("-", "").isalpha(), what + ": code %r" % code)
                expect(b"\n" not in rendered and 0 <= column <= end, what + ": range or line")

        # A function defined twice: the note is at the first definition's name.
        c.compile(b"scene() { }\nmain() { }\nscene() { }\n", table, 0)
        expect(c.notes == [[(1, 1, 6, b'"scene" is first defined here')]], "notes %r" % c.notes)

        # Damaged modules, read past their CRC so that the checks behind it are met: every one
        # read in full or refused with a fault and its line.
        status, module, _ = c.compile(b"main() { print(\"hi\"); }\n", table, LETTERS["e"])
        for _ in range(200):
            damaged = bytearray(module[:rng.randrange(len(module) + 1)])
            for _ in range(rng.randrange(4)):
                if damaged:
                    damaged[rng.randrange(len(damaged))] = rng.randrange(256)
            status, fault, message, header, code = c.read(bytes(damaged), ACCEPT_BAD_CRC)
            what = "damaged module %r" % bytes(damaged)
            if status == OK:
                expect(fault == 0 and header and code, what + ": read without its code")
            else:
                expect(status == FAILED and 1 <= fault <= 9 and message and b"\n" not in message and not code,
                       what + ": fault %d %r" % (fault, message))

    c.lib.vorn_builtins_free(table)
    # A NULL where a handle is needed is refused, not followed.
    r = ctypes.c_void_p()
    expect(c.lib.vorn_compile(None, 4, b"s.src", None, 0, ctypes.byref(r)) == INVALID and not r.value, "NULL source")
    expect(c.lib.vorn_version(), "no version")
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("ctypes: %d example scripts agree with vorn_d" % len(scripts))


if __name__ == "__main__":
    main()
