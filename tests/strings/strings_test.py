#!/usr/bin/env python3
"""Localisation end to end, with the built binaries and gettext's own tools: `vornkit
strings` (export, IDs, --update), `vornkit build --strings` and `--pseudo`, `vornkit stats`.

    tests/strings/strings_test.py build/bin/vornkit [unittest options]
"""

import csv
import io
import json
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

VORNKIT = None
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

BLTIN = "say v\nchoose ...\nspeaker v\nf -\n"

# Double-byte text, a character whose second byte is a backslash (ソ), half-width
# katakana, a raw control byte, escapes and every kind of tag.
AWKWARD = (
    'main() {\n'
    '    say("ソファの上{c=5}に{nl}");\n'
    '    say("ｶﾀｶﾅ and \\\\back\\\\slash \\"quoted\\" \\{braces\\}");\n'
    '    say("bell\x07{c3=255,0,16}{h=1}{w=3}{k}{kl}{kp}{np}{dc}{di=2}{ps=1,2,3}");\n'
    '    say("x" "y" + "z");\n'
    '}\n'
)


def run(*args, check=True, cwd=None):
    r = subprocess.run([VORNKIT, *map(str, args)], capture_output=True, cwd=cwd)
    if check and r.returncode != 0:
        raise AssertionError(f"vornkit {' '.join(map(str, args))}: status {r.returncode}\n{r.stderr.decode()}")
    return r


def write(path, text, encoding="cp932"):
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.encode(encoding) if isinstance(text, str) else text)
    return path


def po_entries(text):
    """The entries of a PO file: msgctxt -> (msgid, msgstr, flags, previous msgid, obsolete)."""
    entries = {}
    for block in text.split("\n\n"):
        fields, flags, prev, obsolete = {}, "", None, False
        for line in block.splitlines():
            if line.startswith("#~ "):
                obsolete, line = True, line[3:]
            m = re.match(r'(msgctxt|msgid|msgstr) "(.*)"$', line)
            if m:
                fields[m.group(1)] = json.loads('"' + m.group(2) + '"')
            elif line.startswith("#,"):
                flags = line[2:].strip()
            elif line.startswith("#| msgid "):
                prev = json.loads(line[9:])
        if "msgctxt" in fields:
            entries[fields["msgctxt"]] = (fields["msgid"], fields["msgstr"], flags, prev, obsolete)
    return entries


def po_quote(s):
    return json.dumps(s, ensure_ascii=False)


def fill_po(text, translate):
    """The PO text with each msgstr set to translate(msgctxt, msgid) (None: left empty)."""
    out, ctxt, msgid = [], None, None
    for line in text.splitlines():
        if line.startswith("msgctxt "):
            ctxt = json.loads(line[8:])
        elif line.startswith("msgid "):
            msgid = json.loads(line[6:])
        elif line.startswith("msgstr ") and ctxt is not None:
            t = translate(ctxt, msgid)
            if t is not None:
                line = "msgstr " + po_quote(t)
            ctxt = None
        out.append(line)
    return "\n".join(out) + "\n"


def dump(module, *extra):
    return json.loads(run("dump", "--json", module, *extra).stdout)


def tags(text):
    return re.findall(r"\{[a-z0-9]+(?:=[0-9,]+)?\}", text)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="vorn-strings-"))
        self.addCleanup(shutil.rmtree, self.dir)
        write(self.dir / "bltin.def", BLTIN)

    def game(self, scripts):
        for name, text in scripts.items():
            write(self.dir / name, text)
        return [self.dir / n for n in scripts]


class Export(Scratch):
    def test_po_csv_json_hold_the_same_units_and_gettext_reads_the_po(self):
        shutil.copy(EXAMPLES / "scene.src", self.dir / "scene.src")
        shutil.copy(EXAMPLES / "menu.src", self.dir / "menu.src")
        shutil.copy(EXAMPLES / "bltin.def", self.dir / "bltin.def")
        write(self.dir / "jp" / "awkward.src", AWKWARD)
        write(self.dir / "jp" / "bltin.def", BLTIN)
        po = run("strings", "--format", "po", "--language", "fr", self.dir).stdout.decode()
        (self.dir / "all.po").write_text(po)
        subprocess.run(["msgfmt", "--check", "-o", os.devnull, self.dir / "all.po"], check=True, capture_output=True)
        entries = po_entries(subprocess.run(["msgcat", self.dir / "all.po"], check=True,
                                            capture_output=True).stdout.decode())
        self.assertEqual(entries, po_entries(po))
        self.assertIn('"Language: fr\\n"', po)

        rows = list(csv.reader(io.StringIO(run("strings", "--format", "csv", self.dir).stdout.decode(), newline="")))
        self.assertEqual(["id", "file", "line", "function", "text", "translation"], rows[0])
        self.assertEqual({r[0]: r[4] for r in rows[1:]}, {k: v[0] for k, v in entries.items()})
        self.assertTrue(all(r[5] == "" for r in rows[1:]))
        doc = json.loads(run("strings", "--format", "json", self.dir).stdout)
        self.assertEqual({s["id"]: s["text"] for s in doc["strings"]}, {k: v[0] for k, v in entries.items()})

        texts = [v[0] for v in entries.values()]
        self.assertIn("ソファの上{c=5}に{nl}", texts)
        self.assertIn('ｶﾀｶﾅ and \\\\back\\\\slash "quoted" \\{braces\\}', texts)
        self.assertIn("bell\\x07{c3=255,0,16}{h=1}{w=3}{k}{kl}{kp}{np}{dc}{di=2}{ps=1,2,3}", texts)
        self.assertIn("xyz", texts)  # adjacent literals and a constant join: one unit
        self.assertIn('"Worst one in forty years."{k}', texts)
        self.assertEqual(14 + 12 + 4, len(entries))  # scene, menu (two case labels), awkward
        self.assertIn("#. menu(): argument 2 of choose\n", po)
        self.assertIn("#. main(): case label (compared with a value, never shown)\n", po)
        self.assertIn(f"#: {self.dir / 'scene.src'}:13\n", po)

    def test_a_script_that_does_not_compile_is_reported_as_check_reports_it(self):
        good, bad = self.game({"a.src": 'main() { say("kept"); }\n', "b.src": 'main() { say("lost") }\n'})
        r = run("strings", "--format", "json", self.dir, check=False)
        self.assertEqual(1, r.returncode)
        self.assertEqual(["kept"], [s["text"] for s in json.loads(r.stdout)["strings"]])
        check = run("check", bad, check=False)
        # The problems as check shows them; the fixes it offers ("help:" lines) are its own.
        shown = b"".join(l for l in check.stdout.splitlines(True) if b": help: " not in l)
        self.assertNotEqual(shown, check.stdout)
        self.assertEqual(shown, r.stderr)


class Ids(Scratch):
    def ids(self, *paths):
        doc = json.loads(run("strings", "--format", "json", *paths).stdout)
        return [(s["file"], s["text"], s["id"]) for s in doc["strings"]]

    def test_ids_survive_edits_elsewhere_and_tell_repeats_apart(self):
        v1 = ('main() {\n    say("Hello there.{k}");\n    say("Hello there.{k}");\n    say("Bye");\n}\n'
              'other() { say("Hello there.{k}"); }\n')
        v2 = ('// a comment and a new function first\nfirst() { say("new"); }\n\n'
              'main() {\n    say("Hello there.{k}");\n\n    say("Hello there.{k}");\n    say("Bye now");\n}\n'
              'other() { say("Hello there.{k}"); }\n')
        path = write(self.dir / "s.src", v1)
        before = {(t, i) for _, t, i in self.ids(path)}
        ids = [i for _, _, i in self.ids(path)]
        self.assertEqual(len(ids), len(set(ids)))
        self.assertTrue(ids[0].startswith("main.hello_there.") and ids[3].startswith("other.hello_there."), ids)
        write(path, v2)
        after = {(t, i) for _, t, i in self.ids(path)}
        kept = {(t, i) for t, i in before if t != "Bye"}
        self.assertLessEqual(kept, after)
        self.assertNotIn("Bye", {t for t, _ in after})

    def test_colliding_ids_across_scripts_are_resolved_by_path_whatever_the_order(self):
        a, b = self.game({"a.src": 'main() { say("Yes"); }\n', "sub/b.src": 'main() { say("Yes"); }\n'})
        write(self.dir / "sub" / "bltin.def", BLTIN)
        forward = self.ids(a, b)
        backward = self.ids(b, a)
        self.assertEqual(sorted(forward), sorted(backward))
        by_file = {f: i for f, _, i in forward}
        self.assertEqual(by_file[str(a)] + "~2", by_file[str(b)])


class TranslatedBuild(Scratch):
    def setUp(self):
        super().setUp()
        shutil.copy(EXAMPLES / "scene.src", self.dir / "scene.src")
        shutil.copy(EXAMPLES / "bltin.def", self.dir / "bltin.def")
        self.scene = self.dir / "scene.src"
        self.po = run("strings", "--format", "po", self.scene).stdout.decode()

    def build(self, *args, out="out.bin", check=True):
        return run("build", "--full", *args, "-o", self.dir / out, self.scene, check=check)

    def translated(self, translate, name="fr.po"):
        write(self.dir / name, fill_po(self.po, translate), encoding="utf-8")
        return self.dir / name

    @staticmethod
    def shape(module):
        """The code with string operands as their texts and jumps as instruction indexes."""
        d = dump(module)
        index = {ins["position"]: k for k, ins in enumerate(d["code"])}
        texts = {s["offset"]: s["text"] for s in d["strings"]}
        out = []
        for ins in d["code"]:
            operand = ins.get("operand")
            if ins["name"] == "STR":
                operand = texts[operand]
            elif "target" in ins:
                operand = index[ins["target"]]
            out.append((ins["name"], operand))
        return out

    def test_round_trip_to_the_module_changes_the_strings_and_nothing_else(self):
        def french(ctxt, text):
            return "FR " + text.replace("stairs", "escalier ソ") if "{k}" in text or "stairs" in text else None
        fr = self.translated(french)
        r = self.build("-g", "--strings", fr, out="fr.bin")
        self.assertIn(b"strings have no translation", r.stderr)
        self.build("-g", out="plain.bin")
        plain, trans = self.shape(self.dir / "plain.bin"), self.shape(self.dir / "fr.bin")
        expected = [(n, french(None, o) or o) if n == "STR" else (n, o) for n, o in plain]
        self.assertEqual(expected, trans)
        self.assertIn(("STR", "FR Climb the escalier ソ"), trans)

    def test_translations_equal_to_the_sources_give_the_same_bytes_in_every_option_set(self):
        same = self.translated(lambda ctxt, text: text)
        as_csv = run("strings", "--format", "csv", self.scene).stdout.decode()
        rows = list(csv.reader(io.StringIO(as_csv, newline="")))
        with open(self.dir / "same.csv", "w", newline="", encoding="utf-8") as f:
            csv.writer(f).writerows([rows[0]] + [r[:5] + [r[4]] for r in rows[1:]])
        doc = json.loads(run("strings", "--format", "json", self.scene).stdout)
        write(self.dir / "same.json", json.dumps({s["id"]: s["text"] for s in doc["strings"]}), encoding="utf-8")
        for letters in ([], ["-b"], ["-p"], ["-e"], ["-g"], ["-b", "-p", "-e", "-g"]):
            self.build(*letters, out="plain.bin")
            plain = (self.dir / "plain.bin").read_bytes()
            for source in (same, self.dir / "same.csv", self.dir / "same.json"):
                r = self.build(*letters, "--strings", source, "--strict")
                self.assertEqual(b"", r.stderr)
                self.assertEqual(plain, (self.dir / "out.bin").read_bytes(), f"{letters} {source.name}")

    def test_broken_translations_are_errors_naming_the_id_and_the_line(self):
        ids = {text: ctxt for ctxt, (text, *_) in po_entries(self.po).items()}
        keeper = ids["The keeper looks up from his lamp.{k}{nl}"]
        line_of = lambda path: next(n for n, l in enumerate(path.read_text().splitlines(), 1)
                                    if l.startswith("msgctxt " + po_quote(keeper))) + 2
        cases = [
            # translation, extra options, status, what standard error says
            ("Il lève les yeux.{k}{nl}", [], 1, 'no Shift_JIS form for "è" (U+00E8)'),
            ("Il leve{zz}", [], 1, "embedded tag error"),
            ("Il lit {c=3", [], 1, "embedded tag not closed"),
            ("Il lit.{nl}", [], 0, "tag {k} dropped (warning)"),
            ("Il lit.{k}{k}{nl}", [], 0, "tag {k} added (warning)"),
            ("Il lit.{nl}", ["--strict"], 1, "tag {k} dropped"),
            ("Il lit.{k}{nl}", ["--strict"], 1, "strings have no translation"),
        ]
        for translation, extra, status, message in cases:
            with self.subTest(translation=translation, extra=extra):
                po = self.translated(lambda ctxt, text: translation if ctxt == keeper else None)
                (self.dir / "out.bin").write_bytes(b"an earlier module")
                r = self.build("--strings", po, *extra, check=False)
                self.assertEqual(status, r.returncode, r.stderr)
                self.assertIn(message, r.stderr.decode())
                if status:
                    self.assertFalse((self.dir / "out.bin").exists())
                if "Shift_JIS" in message or "tag error" in message or "not closed" in message:
                    self.assertIn(f"{po}:{line_of(po)}: {keeper}: ", r.stderr.decode())

    def test_unknown_ids_and_the_length_limit(self):
        po = self.translated(lambda ctxt, text: None)
        with open(po, "a") as f:
            f.write(f'\n#: {self.scene}:99\nmsgctxt "gone.away.zzzz"\nmsgid "x"\nmsgstr "y"\n')
            f.write('\n#: elsewhere.src:1\nmsgctxt "other.script.zzzz"\nmsgid "x"\nmsgstr "y"\n')
        r = self.build("--strings", po)
        self.assertIn(b"gone.away.zzzz: no string of", r.stderr)
        self.assertNotIn(b"other.script", r.stderr)
        self.assertEqual(1, self.build("--strings", po, "--strict", check=False).returncode)

        huge = self.translated(lambda ctxt, text: "x" * 70000 if text == "Leave" else None, "huge.po")
        leave = next(c for c, (t, *_) in po_entries(self.po).items() if t == "Leave")
        line = huge.read_text().splitlines().index(f'msgctxt "{leave}"') + 3
        r = run("build", "--strings", huge, "-o", self.dir / "r.bin", self.scene, check=False)  # vorn's set: -p
        self.assertEqual(1, r.returncode)
        self.assertEqual(f"{huge}:{line}: {leave}: the translation is 70000 bytes; a string of this module holds "
                         "65535 at most\n", r.stderr.decode().splitlines(True)[0])
        self.build("--strings", huge)  # NUL-ended strings have no limit

    def test_a_literal_that_builds_builds_pseudo_localised(self):
        for size in (60000, 65533):
            with self.subTest(size=size):
                script = write(self.dir / "long.src", 'main() { println("' + "x" * size + '{k}"); }\n')
                run("build", "-o", self.dir / "long.bin", script)  # vorn's set: a 2-byte length
                run("build", "--pseudo", "-o", self.dir / "long.bin", script)
                text, = [s["text"] for s in dump(self.dir / "long.bin")["strings"]]
                size_in_module = len(text.replace("{k}", "\x19").encode("cp932"))
                self.assertLessEqual(size_in_module, 65535)
                if size == 60000:
                    self.assertTrue(text.startswith("［x") and text.endswith("～］{k}"), text[-20:])

    def test_pseudo_localisation_brackets_and_lengthens_every_shown_text(self):
        self.build("--pseudo", out="pseudo.bin")
        self.build(out="plain.bin")
        plain = {s["offset"]: s["text"] for s in dump(self.dir / "plain.bin")["strings"]}
        pairs = [(plain[a], b) for a, b in zip([o for n, o in self.raw_code("plain.bin") if n == "STR"],
                                               [o for n, o in self.raw_code("pseudo.bin") if n == "STR"])]
        pseudo_texts = {s["offset"]: s["text"] for s in dump(self.dir / "pseudo.bin")["strings"]}
        for source, offset in pairs:
            text = pseudo_texts[offset]
            unescape = lambda t: re.sub(r"\\(.)", r"\1", re.sub(r"\{[^}]*\}", "", t))
            shown = unescape(source)
            self.assertEqual(tags(source), tags(text), text)
            inner = unescape(text)
            self.assertTrue(inner.startswith("［") and inner.endswith("］"), text)
            self.assertGreaterEqual(len(inner) - 2, len(shown) * 4 / 3, text)
        self.assertEqual(14, len(pairs))

    def test_control_bytes_nul_and_format_characters_are_errors_naming_the_id_and_line(self):
        ids = {text: ctxt for ctxt, (text, *_) in po_entries(self.po).items()}
        keeper = ids["The keeper looks up from his lamp.{k}{nl}"]
        cases = [
            # the msgstr as written in the PO file, what standard error says
            (r'"Il lit\0 la suite"', "control character U+0000: write a tag, or \\x00 for the byte itself"),
            (r'"Il lit \\x00 la suite"', "a NUL byte (\\x00) would end the text: this module's strings end in one"),
            (r'"sonne\a{k}{nl}"', "control character U+0007: write a tag, or \\x07 for the byte itself"),
            (r'"tab\t{k}{nl}"', "control character U+0009: write a tag, or \\x09 for the byte itself"),
            ('"\u202eevil{k}{nl}"', 'no Shift_JIS form for "\\xe2\\x80\\xae" (U+202E)'),
        ]
        for msgstr, message in cases:
            with self.subTest(msgstr=msgstr):
                lines = self.po.splitlines()
                at = lines.index(f'msgctxt "{keeper}"') + 2
                lines[at] = "msgstr " + msgstr
                po = write(self.dir / "bad.po", "\n".join(lines) + "\n", encoding="utf-8")
                r = self.build("--strings", po, check=False)
                err = r.stderr.decode()
                self.assertEqual(1, r.returncode, err)
                self.assertIn(f"{po}:{at + 1}: {keeper}: {message}\n", err)
                self.assertNotIn("\u202e", err)
                self.assertFalse((self.dir / "out.bin").exists())

    def test_an_id_from_the_file_is_escaped_in_a_warning(self):
        po = self.translated(lambda ctxt, text: None)
        with open(po, "a", encoding="utf-8") as f:
            f.write(f'\n#: {self.scene}:99\nmsgctxt "gone\u202e.\\033[2J"\nmsgid "x"\nmsgstr "y"\n')
        err = self.build("--strings", po).stderr.decode()
        self.assertIn("gone\\xe2\\x80\\xae.\\x1b[2J: no string of", err)
        self.assertNotIn("\u202e", err)
        self.assertNotIn("\x1b", err)

    def raw_code(self, name):
        return [(i["name"], i.get("operand")) for i in dump(self.dir / name)["code"]]


class Update(Scratch):
    def test_update_keeps_translations_and_marks_changed_texts_fuzzy(self):
        path = write(self.dir / "s.src", 'main() {\n  say("One apple");\n  say("Two pears");\n  say("Gone soon");\n}\n')
        po = self.dir / "fr.po"
        po.write_text(fill_po(run("strings", "--format", "po", path).stdout.decode(), lambda c, t: "fr:" + t))
        write(path, 'main() {\n  say("One apple");\n  say("Two pears!");\n  say("Brand new");\n}\n')
        write(self.dir / "broken.src", "main( {\n")
        before = po.read_bytes()
        r = run("strings", "--update", po, self.dir, check=False)
        self.assertEqual(1, r.returncode)
        self.assertEqual(before, po.read_bytes())  # a script left out would make its texts obsolete
        (self.dir / "broken.src").unlink()
        run("strings", "--update", po, path)
        subprocess.run(["msgfmt", "--check", "-o", os.devnull, po], check=True, capture_output=True)
        entries = {v[0]: v for v in po_entries(po.read_text()).values()}
        self.assertEqual(("fr:One apple", ""), entries["One apple"][1:3])
        self.assertEqual(("fr:Two pears", "fuzzy", "Two pears"), entries["Two pears!"][1:4])
        self.assertEqual("", entries["Brand new"][1])
        self.assertTrue(entries["Gone soon"][4])  # obsolete, its translation kept
        self.assertEqual("fr:Gone soon", entries["Gone soon"][1])
        # A fuzzy translation is not used.
        run("build", "--full", "--strings", po, "-o", self.dir / "s.bin", path)
        texts = [s["text"] for s in dump(self.dir / "s.bin")["strings"]]
        self.assertEqual(["fr:One apple", "Two pears!", "Brand new"], texts)


    def test_a_script_that_sorts_first_leaves_every_translation_with_its_script(self):
        # b and c give the same ID but for "~2"; a, added later, sorts before both.
        scene = 'main() {\n  speaker("Keeper");\n  say("Hello");\n}\n'
        b, c = self.game({"b.src": scene, "c.src": scene})
        po = self.dir / "fr.po"
        po.write_text(fill_po(run("strings", "--format", "po", self.dir).stdout.decode(), lambda ctxt, text: None))
        by_file = {}
        for block in po.read_text().split("\n\n"):
            ref = re.search(r"^#: (\S+):\d+$", block, re.M)
            ctxt = re.search(r'^msgctxt "(.*)"$', block, re.M)
            if ref and ctxt:
                by_file.setdefault(pathlib.Path(ref.group(1)).name, []).append(ctxt.group(1))
        who = {ctxt: name[0].upper() for name, ctxts in by_file.items() for ctxt in ctxts}
        po.write_text(fill_po(po.read_text(), lambda ctxt, text: f"{who[ctxt]}:{text}"))
        self.game({"a.src": scene})
        r = run("strings", "--update", po, self.dir)
        self.assertEqual(b"", r.stderr)
        kept = {}
        for block in po.read_text().split("\n\n"):
            ref = re.search(r"^#: (\S+):\d+$", block, re.M)
            if ref:
                entry = po_entries(block)
                (text, translation, flags, _, obsolete), = entry.values()
                kept[(pathlib.Path(ref.group(1)).name, text)] = (translation, flags, obsolete)
        self.assertEqual({("a.src", "Keeper"): ("", "", False), ("a.src", "Hello"): ("", "", False),
                          ("b.src", "Keeper"): ("B:Keeper", "", False), ("b.src", "Hello"): ("B:Hello", "", False),
                          ("c.src", "Keeper"): ("C:Keeper", "", False), ("c.src", "Hello"): ("C:Hello", "", False)},
                         kept)
        # Each module shows its own script's translation, whatever the path it is built by.
        for name, want in (("a", ["Keeper", "Hello"]), ("b", ["B:Keeper", "B:Hello"]), ("c", ["C:Keeper", "C:Hello"])):
            for script in (self.dir / f"{name}.src", f"{name}.src"):
                run("build", "--full", "--strings", po, "-o", self.dir / f"{name}.bin", script, cwd=self.dir)
                self.assertEqual(want, [s["text"] for s in dump(self.dir / f"{name}.bin")["strings"]], script)

    def test_a_script_of_the_same_name_in_another_folder_keeps_its_own_translation(self):
        scene = 'main() { say("Hello"); }\n'
        one, two = self.game({"act1/s.src": scene, "act2/s.src": scene})
        write(self.dir / "act1" / "bltin.def", BLTIN)
        write(self.dir / "act2" / "bltin.def", BLTIN)
        po = self.dir / "fr.po"
        text = run("strings", "--format", "po", "act1", "act2", cwd=self.dir).stdout.decode()
        po.write_text(re.sub(r'(#: (act\d)/s\.src:1\nmsgctxt .*\nmsgid .*\nmsgstr )""', r'\1"\2"', text))
        self.assertEqual(2, po.read_text().count('msgstr "act'))
        for act in ("act1", "act2"):
            r = run("build", "--full", "--strings", po, "-o", self.dir / "s.bin", self.dir / act / "s.src")
            self.assertEqual(b"", r.stderr)  # the other folder's entry is none of this script's business
            self.assertEqual([act], [s["text"] for s in dump(self.dir / "s.bin")["strings"]])

    def test_update_keeps_the_translators_comments_flags_and_glossary_as_msgmerge_does(self):
        path = write(self.dir / "s.src", 'main() {\n  say("One apple");\n  say("Two pears");\n}\n')
        po = self.dir / "fr.po"
        text = fill_po(run("strings", "--format", "po", path).stdout.decode(), lambda c, t: "fr:" + t)
        credits = "# French translation of the game.\n# Copyright (C) 2024 Jeanne Martin\n"
        note = "#. main(): argument 1 of say\n"
        text = credits + text.replace('msgid ""\n', '#, fuzzy\nmsgid ""\n', 1).replace(note, note + "#, no-wrap\n", 1)
        text += '\n# the glossary\nmsgid "Keeper"\nmsgstr "Gardien"\n'
        po.write_text(text)
        pot = self.dir / "s.pot"
        pot.write_text(run("strings", "--format", "pot", path).stdout.decode())
        merged = subprocess.run(["msgmerge", "--quiet", "-o", "-", po, pot], check=True,
                                capture_output=True).stdout.decode()
        run("strings", "--update", po, path)
        ours = po.read_text()
        subprocess.run(["msgfmt", "--check", "-o", os.devnull, po], check=True, capture_output=True)
        for wanted in (credits, 'order.\n#, fuzzy\nmsgid ""\n', '# the glossary\n#~ msgid "Keeper"\n#~ msgstr "Gardien"\n'):
            self.assertIn(wanted, merged)  # what msgmerge keeps
            self.assertIn(wanted, ours)
        # msgmerge takes the flags of the template; the translator's choice stays here.
        self.assertNotIn('msgctxt ""', ours)
        self.assertEqual(("fr:One apple", "no-wrap"), po_entries(ours)[
            next(c for c, v in po_entries(ours).items() if v[0] == "One apple")][1:3])


class CatalogErrors(Scratch):
    """Every file that cannot be read as a translation file: one line naming it and the
    line, status 1, in build --strings (PO, CSV, JSON) and strings --update (PO)."""

    SCRIPT = 'main() {\n  say("Hello");\n}\n'
    BAD = [
        # name, bytes, line, what the message says
        ("huge.json", b'{\n  "strings": [\n    {"id": "main.x.abcd", "line": 1e999999}\n  ]\n}\n', 3, "number overflow"),
        ("syntax.json", b'{\n  "main.x.abcd":\n}\n', 3, "not JSON"),
        ("noid.json", b'[\n  {"text": "a"},\n  {"translation": "x"}\n]\n', 2, 'without an "id"'),
        ("number.json", b'{\n  "main.x.abcd": 5\n}\n', 2, "the translation of main.x.abcd is not a string"),
        ("twice.json", b'{\n  "main.x.abcd": "a",\n  "main.x.abcd": "b"\n}\n', 3,
         "duplicate ID main.x.abcd (also at line 2)"),
        ("latin1.json", b'{\n  "main.x.abcd": "caf\xe9"\n}\n', 2, "not UTF-8"),
        ("scalar.json", b'\n"text"\n', 2, "expected an object of IDs or a list of entries"),
        ("open.csv", b'id,translation\r\nmain.x.abcd,"abc\r\n', 2, "quoted field not closed"),
        ("columns.csv", b'name,translation\r\nmain.x.abcd,abc\r\n', 1, 'no column named "id"'),
        ("after.csv", b'id,translation\r\nmain.x.abcd,ok\r\nmain.y.abcd,"a"b\r\n', 3, "text after a quoted field"),
        ("twice.csv", b'id,translation\nmain.x.abcd,a\nmain.y.abcd,b\nmain.x.abcd,c\n', 4,
         "duplicate ID main.x.abcd (also at line 2)"),
        ("nostr.po", b'msgctxt "main.x.abcd"\nmsgid "a"\n\nmsgctxt "main.y.abcd"\nmsgid "b"\nmsgstr ""\n', 2,
         "msgid without msgstr"),
        ("bidi.po", 'msgctxt "main.x.abcd"\nmsgid "a"\nmsgstr "\\\u202eevil"\n'.encode(), 3,
         "unknown escape \\\\xe2\\x80\\xae"),
        ("line.po", b'msgctxt "main.x.abcd"\nmsgid "a"\nmsgstr "b"\nwhat is this\n', 4, "not a line of a PO file"),
        ("open.po", b'# a comment\nmsgctxt "main.x.abcd"\nmsgid "a\nmsgstr "b"\n', 3, "not closed"),
        ("twomsgstr.po", b'msgctxt "main.x.abcd"\nmsgid "a"\nmsgstr "b"\nmsgstr "c"\n', 4, "a second msgstr"),
        ("twice.po", b'msgctxt "main.x.abcd"\nmsgid "a"\nmsgstr "b"\n\n#: s.src:2\nmsgctxt "main.x.abcd"\n'
                     b'msgid "a"\nmsgstr "c"\n', 8, "duplicate ID main.x.abcd (also at line 3)"),
        ("latin1.po", b'msgctxt "main.x.abcd"\nmsgid "a"\nmsgstr "caf\xe9"\n', 3, "not UTF-8"),
    ]

    def check_one_line(self, r, path, line, message):
        err = r.stderr.decode("utf-8", "replace")
        self.assertEqual(1, r.returncode, err)
        self.assertEqual(1, err.count("\n"), err)
        self.assertTrue(err.startswith(f"{path}:{line}: "), err)
        self.assertIn(message, err)
        self.assertFalse(re.search("[\x00-\x09\x0b-\x1f\x7f\u200b-\u200f\u202a-\u202e\u2066-\u2069]", err), err)

    def test_every_bad_file_is_one_line_naming_it_and_the_line(self):
        script = write(self.dir / "s.src", self.SCRIPT)
        for name, data, line, message in self.BAD:
            with self.subTest(name):
                path = write(self.dir / name, data)
                (self.dir / "s.bin").write_bytes(b"an earlier module")
                r = run("build", "--strings", path, "-o", self.dir / "s.bin", script, check=False)
                self.check_one_line(r, path, line, message)
                self.assertFalse((self.dir / "s.bin").exists())
                if name.endswith(".po"):
                    r = run("strings", "--update", path, script, check=False)
                    self.check_one_line(r, path, line, message)
                    self.assertEqual(data, path.read_bytes())

    def test_a_catalog_that_cannot_be_used_is_status_two(self):
        # Read no larger than a bltin.def; a file that is not there is as unusable.
        script = write(self.dir / "s.src", self.SCRIPT)
        os.symlink("/dev/zero", self.dir / "zero.po")
        for name, why in (("zero.po", "larger than 67108864 bytes"),
                          ("missing.po", "cannot read: No such file or directory")):
            for args in (["build", "--strings", self.dir / name, "-o", self.dir / "s.bin", script],
                         ["strings", "--update", self.dir / name, script]):
                with self.subTest(name=name, subcommand=args[0]):
                    r = run(*args, check=False)
                    self.assertEqual(2, r.returncode, r.stderr)
                    self.assertRegex(r.stderr.decode(), re.escape(f"{name}: {why}") + "\n$")

    def test_many_warnings_are_the_first_few_and_a_count(self):
        script = write(self.dir / "s.src", self.SCRIPT)
        hello = json.loads(run("strings", "--format", "json", script).stdout)["strings"][0]["id"]
        entries = "".join(f'#: s.src:{n}\nmsgctxt "main.gone.{n:04}"\nmsgid "x"\nmsgstr "y"\n\n' for n in range(1000))
        po = write(self.dir / "many.po", entries + f'msgctxt "{hello}"\nmsgid "Hello"\nmsgstr "\\a"\n',
                   encoding="utf-8")
        r = run("build", "--strings", po, "-o", self.dir / "s.bin", script, check=False)
        lines = r.stderr.decode().splitlines()
        self.assertEqual(1, r.returncode)
        self.assertEqual(20 + 1 + 1, len(lines), lines)
        self.assertTrue(all(l.endswith(": no string of " + str(script) + " has this ID (warning)") for l in lines[:20]),
                        lines)
        self.assertEqual(f"{po}:5003: {hello}: control character U+0007: write a tag, or \\x07 for the byte itself",
                         lines[20])
        self.assertEqual(f"{po}: 980 more not shown (0 errors, 980 warnings)", lines[21])


class Stats(Scratch):
    def test_counts_per_script_function_and_total(self):
        path = write(self.dir / "s.src",
                     'main() {\n'
                     '  speaker("Keeper");\n'
                     '  say("Hello, world. It\'s late.{k}");\n'
                     '  say("{np}こんにちは{c=3}!");\n'
                     '  speaker("Girl");\n'
                     '  say("Hello, world. It\'s late.{k}");\n'
                     '  switch (f()) { case "ignored": say("{kp}"); }\n'
                     '}\n')
        doc = json.loads(run("stats", "--json", "--by", "speaker", path).stdout)
        counts = doc["scripts"][0]["counts"]
        self.assertEqual({"units": 6, "characters": 6 + 24 + 6 + 4 + 24, "words": 10, "key_waits": 3,
                          "new_pages": 2, "duplicates": 1}, {k: counts[k] for k in
                                                             ("units", "characters", "words", "key_waits",
                                                              "new_pages", "duplicates")})
        self.assertEqual(counts, doc["total"])
        self.assertEqual(["main"], [f["function"] for f in doc["scripts"][0]["functions"]])
        groups = {g["key"]: g["units"] for g in doc["by"]["groups"]}
        self.assertEqual({"Keeper": 2, "Girl": 2}, groups)
        text = run("stats", path).stdout.decode()
        self.assertRegex(text, r"\n  main +6 +64 +10 +3 +2 +16\.7%\n")


class GeneratedGame(Scratch):
    """Two hundred scripts in folders: export, translate everything, build every module."""

    def test_two_hundred_scripts_round_trip(self):
        rng = random.Random(7)
        words = ["lamp", "storm", "door", "stairs", "keeper", "sea", "light", "night"]
        for n in range(200):
            funcs = []
            for f in range(rng.randint(1, 4)):
                lines = [f'  say("{rng.choice(words).title()} {rng.choice(words)} {n}.{{k}}{{nl}}");'
                         for _ in range(rng.randint(1, 5))]
                lines.append(f'  choose("{rng.choice(words)}", "{rng.choice(words)}");')
                funcs.append((f"scene{f}", lines))
            body = "main() {\n" + "".join(f"  {name}();\n" for name, _ in funcs) + "}\n"
            body += "".join(f"{name}() {{\n" + "\n".join(lines) + "\n}\n" for name, lines in funcs)
            write(self.dir / f"act{n % 5}" / f"s{n:03}.src", body)
        po = self.dir / "game.po"
        run("strings", "-o", po, "--format", "po", self.dir)
        entries = po_entries(po.read_text())
        self.assertEqual(len(entries), json.loads(run("stats", "--json", self.dir).stdout)["total"]["units"])
        po.write_text(fill_po(po.read_text(), lambda c, t: "［" + t.upper().replace("{K}", "{k}")
                                                           .replace("{NL}", "{nl}") + "］"))
        scripts = sorted(self.dir.rglob("*.src"))
        self.assertEqual(200, len(scripts))
        for script in scripts:
            out = script.with_suffix(".bin")
            r = run("build", "--strings", po, "--strict", "-o", out, script)
            self.assertEqual(b"", r.stderr)
            texts = [s["text"] for s in dump(out)["strings"]]
            source = [t for t, *_ in entries.values()]
            self.assertTrue(texts and all(t.startswith("［") and t.endswith("］") for t in texts), texts)
            self.assertTrue(all(t[1:-1].lower() in {s.lower() for s in source} for t in texts))


def main():
    global VORNKIT
    VORNKIT = os.path.abspath(sys.argv.pop(1))
    unittest.main()


if __name__ == "__main__":
    main()
