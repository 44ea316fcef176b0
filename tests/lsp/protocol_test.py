#!/usr/bin/env python3
"""`vornkit lsp` over stdio: the protocol, the language features and the bad inputs, against
the built binary.

    tests/lsp/protocol_test.py build/bin/vornkit [unittest options]
"""

import json
import os
import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client import Server, frame  # noqa: E402

BINARY = None
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

# A script with double-byte text before the positions that matter, so that the byte
# columns of the compiler and the client's UTF-16 columns differ.
SCENE = """\
// 灯台の場面
main() {
    set_param(P_TEXT_COLOR, 7);
    println("「ようこそ」{c=7}灯台へ{nl}");
    greet();
    greet();
again:
    if (random(2)) goto again;
    ending();
}

greet() {
    print("やあ");
    choose("a", "b");
}

ending() {
    wait(P_TICK_TIME);
}
"""


# The requests the protocol lets a client send a server, each with where the server's
# capabilities say that it answers it: a path into them whose last step is there and not
# false ("initialize" and "shutdown" every server answers).
REQUESTS = [
    ("textDocument/completion", ["completionProvider"]),
    ("completionItem/resolve", ["completionProvider", "resolveProvider"]),
    ("textDocument/hover", ["hoverProvider"]),
    ("textDocument/signatureHelp", ["signatureHelpProvider"]),
    ("textDocument/declaration", ["declarationProvider"]),
    ("textDocument/definition", ["definitionProvider"]),
    ("textDocument/typeDefinition", ["typeDefinitionProvider"]),
    ("textDocument/implementation", ["implementationProvider"]),
    ("textDocument/references", ["referencesProvider"]),
    ("textDocument/documentHighlight", ["documentHighlightProvider"]),
    ("textDocument/documentSymbol", ["documentSymbolProvider"]),
    ("textDocument/codeAction", ["codeActionProvider"]),
    ("codeAction/resolve", ["codeActionProvider", "resolveProvider"]),
    ("textDocument/codeLens", ["codeLensProvider"]),
    ("codeLens/resolve", ["codeLensProvider", "resolveProvider"]),
    ("textDocument/documentLink", ["documentLinkProvider"]),
    ("documentLink/resolve", ["documentLinkProvider", "resolveProvider"]),
    ("textDocument/documentColor", ["colorProvider"]),
    ("textDocument/colorPresentation", ["colorProvider"]),
    ("textDocument/formatting", ["documentFormattingProvider"]),
    ("textDocument/rangeFormatting", ["documentRangeFormattingProvider"]),
    ("textDocument/onTypeFormatting", ["documentOnTypeFormattingProvider"]),
    ("textDocument/rename", ["renameProvider"]),
    ("textDocument/prepareRename", ["renameProvider", "prepareProvider"]),
    ("textDocument/foldingRange", ["foldingRangeProvider"]),
    ("textDocument/selectionRange", ["selectionRangeProvider"]),
    ("textDocument/linkedEditingRange", ["linkedEditingRangeProvider"]),
    ("textDocument/prepareCallHierarchy", ["callHierarchyProvider"]),
    ("callHierarchy/incomingCalls", ["callHierarchyProvider"]),
    ("callHierarchy/outgoingCalls", ["callHierarchyProvider"]),
    ("textDocument/semanticTokens/full", ["semanticTokensProvider", "full"]),
    ("textDocument/semanticTokens/full/delta", ["semanticTokensProvider", "full", "delta"]),
    ("textDocument/semanticTokens/range", ["semanticTokensProvider", "range"]),
    ("textDocument/moniker", ["monikerProvider"]),
    ("textDocument/prepareTypeHierarchy", ["typeHierarchyProvider"]),
    ("typeHierarchy/supertypes", ["typeHierarchyProvider"]),
    ("typeHierarchy/subtypes", ["typeHierarchyProvider"]),
    ("textDocument/inlineValue", ["inlineValueProvider"]),
    ("textDocument/inlayHint", ["inlayHintProvider"]),
    ("inlayHint/resolve", ["inlayHintProvider", "resolveProvider"]),
    ("textDocument/diagnostic", ["diagnosticProvider"]),
    ("workspace/diagnostic", ["diagnosticProvider", "workspaceDiagnostics"]),
    ("textDocument/willSaveWaitUntil", ["textDocumentSync", "willSaveWaitUntil"]),
    ("workspace/symbol", ["workspaceSymbolProvider"]),
    ("workspaceSymbol/resolve", ["workspaceSymbolProvider", "resolveProvider"]),
    ("workspace/executeCommand", ["executeCommandProvider"]),
    ("workspace/willCreateFiles", ["workspace", "fileOperations", "willCreate"]),
    ("workspace/willRenameFiles", ["workspace", "fileOperations", "willRename"]),
    ("workspace/willDeleteFiles", ["workspace", "fileOperations", "willDelete"]),
]


def advertised(capabilities, path):
    value = capabilities
    for step in path:
        if not isinstance(value, dict) or step not in value:
            return False
        value = value[step]
    return value is not None and value is not False


def pos(line, character):
    return {"line": line, "character": character}


def rng(l1, c1, l2, c2):
    return {"start": pos(l1, c1), "end": pos(l2, c2)}


def write_script(path, text, encoding="cp932"):
    path.write_bytes(text.encode(encoding))
    return path.as_uri()


class Session(unittest.TestCase):
    """A server started in a fresh folder holding the examples' bltin.def."""

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="vorn-lsp-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copy(EXAMPLES / "bltin.def", self.dir / "bltin.def")
        self.server = None

    def start(self, options=None, initialize=True):
        self.server = Server(BINARY, cwd=self.dir)
        self.addCleanup(self.stop)
        if initialize:
            self.capabilities = self.server.initialize(self.dir.as_uri(), options)["capabilities"]
        return self.server

    def stop(self):
        # A session still running ends as a client ends it, and the server must leave cleanly
        # (in the sanitizer build, a leak or a memory error is a failing status).
        if self.server and self.server.proc.poll() is None:
            self.assertEqual(self.server.close(), 0, "the server's exit status after shutdown and exit")
        if self.server:
            self.server.stop()

    def open_scene(self, text=SCENE):
        uri = write_script(self.dir / "scene.src", text)
        self.server.open(uri, text)
        return uri, self.server.diagnostics(uri)["diagnostics"]

    def at(self, method, uri, line, character, **extra):
        params = {"textDocument": {"uri": uri}, "position": pos(line, character)}
        params.update(extra)
        return self.server.request(method, params)


class Protocol(Session):
    def answer_to(self, message_bytes):
        """The server's answer to a raw message (None: no answer)."""
        self.server.send_raw(message_bytes)
        probe = self.server.request_async("workspace/symbol", {"query": ""})
        first = self.server.wait_for(lambda m: "id" in m and "method" not in m, "an answer")
        if first.get("id") == probe:
            return None
        self.server.response(probe)  # still answering after the bad message
        return first

    def error_of(self, message_bytes):
        """The error code the server answers a raw message with (None: no answer)."""
        answer = self.answer_to(message_bytes)
        return answer and answer["error"]["code"]

    def test_bad_messages_get_the_right_error_and_the_session_goes_on(self):
        self.start()
        cases = [
            ("not JSON", frame(b"{\"jsonrpc\": \"2.0\", \"id\": 7, "), -32700),
            ("not UTF-8", frame(b"{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{\"a\":\"\xff\"}}"), -32700),
            ("no Content-Length", b"Content-Type: application/json\r\n\r\n", -32700),
            ("Content-Length not a number", b"Content-Length: 12x\r\n\r\n", -32700),
            ("Content-Length of 20 digits", b"Content-Length: 99999999999999999999\r\n\r\n", -32700),
            ("an array", frame(b"[1, 2]"), -32600),
            ("no method", frame({"jsonrpc": "2.0", "id": 5}), -32600),
            ("method not a string", frame({"jsonrpc": "2.0", "id": 5, "method": 3}), -32600),
            ("id an object", frame({"jsonrpc": "2.0", "id": {}, "method": "shutdown"}), -32600),
            ("unknown request", frame({"jsonrpc": "2.0", "id": 5, "method": "vorn/nothing"}), -32601),
            ("unknown notification", frame({"jsonrpc": "2.0", "method": "vorn/nothing"}), None),
            ("cancel", frame({"jsonrpc": "2.0", "method": "$/cancelRequest", "params": {"id": 1}}), None),
            ("params of the wrong type",
             frame({"jsonrpc": "2.0", "id": 5, "method": "textDocument/hover",
                    "params": {"textDocument": {"uri": 1}, "position": "here"}}), -32602),
            ("initialize again", frame({"jsonrpc": "2.0", "id": 5, "method": "initialize", "params": {}}), -32600),
            ("a response to nothing", frame({"jsonrpc": "2.0", "id": 99, "result": None}), None),
        ]
        for name, raw, code in cases:
            with self.subTest(name):
                self.assertEqual(self.error_of(raw), code)

        # A length too large for any message says so, however many digits it has.
        for digits in ["99999999999999999999", "1" + "0" * 40]:
            with self.subTest(length=digits):
                answer = self.answer_to(b"Content-Length: %s\r\n\r\n" % digits.encode())
                self.assertIn("Content-Length too large", answer["error"]["message"])

    def test_deeply_nested_messages_are_refused_whole(self):
        # A request nested deeper than the server reads is answered with an error under its
        # id, wherever the id stands; a notification is dropped (the document it opens is
        # not opened); the session goes on.
        s = self.start()
        uri = (self.dir / "deep.src").as_uri()
        deep = "[" * 100000 + "]" * 100000
        objects = '{"a":' * 100000 + "1" + "}" * 100000
        cases = [
            ("a request, arrays, the id first",
             '{"jsonrpc":"2.0","id":41,"method":"workspace/symbol","params":{"query":"","x":%s}}' % deep, 41),
            ("a request, objects, the id last",
             '{"jsonrpc":"2.0","method":"textDocument/hover","params":%s,"id":"last"}' % objects, "last"),
            ("a notification",
             '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"%s",'
             '"languageId":"vorn","version":1,"text":"main() {}\\n"},"x":%s}}' % (uri, deep), None),
        ]
        for name, body, rid in cases:
            with self.subTest(name):
                answer = self.answer_to(frame(body.encode()))
                if rid is None:
                    self.assertIsNone(answer)
                else:
                    self.assertEqual(answer["id"], rid)
                    self.assertEqual(answer["error"]["code"], -32600)
                    self.assertIn("deeper than 100 levels", answer["error"]["message"])
        self.assertIsNone(self.at("textDocument/hover", uri, 0, 0))
        # A hundred levels in all are read (the message, its params, 98 arrays).
        nested = "[" * 98 + "]" * 98
        self.assertEqual(s.request("workspace/symbol", {"query": "", "x": json.loads(nested)}), [])
        rid = s.request_async("workspace/symbol", {"query": "", "x": json.loads("[" + nested + "]")})
        self.assertEqual(s.response(rid)["error"]["code"], -32600)

    def test_requests_before_initialize_are_refused_and_notifications_dropped(self):
        s = self.start(initialize=False)
        uri = (self.dir / "early.src").as_uri()
        s.open(uri, "main() { nothing here }\n")  # dropped: not initialized
        rid = s.request_async("textDocument/hover", {"textDocument": {"uri": uri}, "position": pos(0, 0)})
        self.assertEqual(s.response(rid)["error"]["code"], -32002)
        s.initialize(self.dir.as_uri())
        self.assertIsNone(self.at("textDocument/hover", uri, 0, 0))  # the early open was not kept

    def test_exit_status_and_requests_after_shutdown(self):
        s = self.start()
        self.assertIsNone(s.request("shutdown"))
        rid = s.request_async("workspace/symbol", {"query": ""})
        self.assertEqual(s.response(rid)["error"]["code"], -32600)
        s.notify("exit")
        self.assertEqual(s.proc.wait(timeout=30), 0)

        for name, ending in [("exit without shutdown", lambda s: s.notify("exit")),
                             ("input closed", lambda s: s.proc.stdin.close())]:
            with self.subTest(name):
                s = Server(BINARY, cwd=self.dir)
                s.initialize(self.dir.as_uri())
                ending(s)
                self.assertEqual(s.proc.wait(timeout=30), 1)
                s.stop()

    def test_capabilities(self):
        s = Server(BINARY, cwd=self.dir)
        self.server = s
        self.addCleanup(self.stop)
        caps = s.initialize(self.dir.as_uri())["capabilities"]
        self.assertEqual(caps["textDocumentSync"]["change"], 2)  # incremental
        self.assertEqual(caps["positionEncoding"], "utf-16")
        for provider in ["completionProvider", "hoverProvider", "definitionProvider", "referencesProvider",
                         "renameProvider", "documentSymbolProvider", "workspaceSymbolProvider",
                         "foldingRangeProvider", "semanticTokensProvider", "signatureHelpProvider"]:
            self.assertIn(provider, caps)
        self.assertEqual(caps["codeActionProvider"], {"codeActionKinds": ["quickfix"]})


class Capabilities(Session):
    def test_every_request_advertised_is_answered_and_every_one_answered_is_advertised(self):
        s = self.start()
        uri, _ = self.open_scene()
        # One set of params for every request, each reading what it needs: the document,
        # the call of greet() on line 5, the whole text, a new name, and the rest.
        at = pos(4, 5)
        params = {
            "textDocument": {"uri": uri}, "position": at, "positions": [at], "range": rng(0, 0, 20, 0),
            "context": {"includeDeclaration": True, "diagnostics": [], "triggerKind": 1},
            "newName": "hello", "query": "", "options": {"tabSize": 4, "insertSpaces": True}, "ch": "}",
            "reason": 1, "command": "", "arguments": [], "files": [], "label": "greet",
            "color": {"red": 0, "green": 0, "blue": 0, "alpha": 1},
            "item": {"name": "greet", "kind": 12, "uri": uri, "range": rng(4, 4, 4, 9),
                     "selectionRange": rng(4, 4, 4, 9)},
        }
        # A method the server does not serve is refused as such.
        rid = s.request_async("vorn/nothing", params)
        self.assertEqual(s.response(rid)["error"]["code"], -32601)

        served, failed = [], {}
        for method, _ in REQUESTS:
            error = s.response(s.request_async(method, params)).get("error")
            if error and error["code"] == -32601:
                continue
            served.append(method)
            if error:
                failed[method] = error
        self.assertEqual(failed, {}, "requests served that fail")
        self.assertEqual(served, [method for method, path in REQUESTS if advertised(self.capabilities, path)],
                         "the requests served are not the ones advertised")


class Diagnostics(Session):
    def test_errors_and_warnings_where_they_stand(self):
        # script (one function around the line that matters), encoding, expected diagnostics:
        # (line, start, end, severity, message)
        cases = [
            ("syntax error after double-byte text", 'main() {\n    println("日本語" x);\n}\n', "shiftjis",
             [(1, 18, 19, 1, 'syntax error "x"')]),
            ("the same in UTF-8, a character outside the BMP before it; with no vorn.toml to say the "
             "scripts are UTF-8, the UTF-8 text is warned about",
             'main() {\n    println("𠮷日本" x);\n}\n', "utf8",
             [(1, 19, 20, 1, 'syntax error "x"'), (1, 12, 13, 2, "holds UTF-8 text")]),
            ("a character Shift_JIS cannot hold", 'main() {\n    println("a😀");\n}\n', "shiftjis",
             [(1, 14, 16, 1, "has no form in")]),
            ("a character Windows-1252 cannot hold, by the editor's name for it",
             'main() {\n    println("café 日");\n}\n', "windows1252", [(1, 18, 19, 1, "has no form in CP1252")]),
            ("undefined function and an unused one", 'main() {\n  nothere(1);\n}\nfoo() { return 1; }\n', "shiftjis",
             [(1, 2, 9, 1, '"nothere" function not defined'), (3, 0, 3, 2, 'function "foo" is never called')]),
            ("broken tag after double-byte text", 'main() {\n  print("漢字{zz}");\n}\n', "shiftjis",
             [(1, 12, 14, 1, 'embedded tag error "zz"')]),
            ("no main", 'foo() {}\n', "shiftjis",
             [(0, 0, 0, 1, "main() not found"), (0, 0, 3, 2, 'function "foo" is never called')]),
            ("an error in every function", 'main() { goto a; }\nf() { goto b; }\ng() { f(); }\n',
             "shiftjis", [(0, 14, 15, 1, '"a" label not defined'), (1, 11, 12, 1, '"b" label not defined'),
                          (2, 0, 1, 2, "never called")]),
            ("not a script at all", "\x00\x01 PNG", "shiftjis", [(0, 0, 1, 1, "syntax error")]),
        ]
        for name, text, encoding, expected in cases:
            with self.subTest(name):
                self.start({"encoding": encoding})
                uri = write_script(self.dir / "t.src", text, "utf-8")  # the server reads the editor's text
                self.server.open(uri, text)
                got = self.server.diagnostics(uri)["diagnostics"]
                self.assertEqual(len(got), len(expected), got)
                for d, (line, start, end, severity, message) in zip(got, expected):
                    self.assertEqual(d["range"]["start"], pos(line, start), d)
                    if end is not None and line == d["range"]["end"]["line"]:
                        self.assertEqual(d["range"]["end"]["character"], end, d)
                    self.assertEqual(d["severity"], severity, d)
                    self.assertIn(message, d["message"])
                self.stop()

    def test_a_utf8_project_is_compiled_in_its_shift_jis_form(self):
        # The editor saves UTF-8 and says so; vorn.toml says so too: the script compiles as
        # Shift_JIS (the tag after the kana stays a tag), with no warning about its text,
        # until vorn.toml is removed and the editor's bytes are compiled as they are.
        (self.dir / "vorn.toml").write_text('[scripts]\nencoding = "utf-8"\n')
        text = 'main() {\n    println("{c=2}おはよう{k}"); x;\n}\n'
        s = self.start({"encoding": "utf8"})
        uri = write_script(self.dir / "t.src", text, "utf-8")
        s.open(uri, text)
        got = [(d["range"]["start"], d["message"]) for d in s.diagnostics(uri)["diagnostics"]]
        self.assertEqual(got, [(pos(1, 29), "statement with no effect")])  # at the statement, not its ';'
        (self.dir / "vorn.toml").unlink()
        s.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": (self.dir / "vorn.toml").as_uri(), "type": 3}]})
        messages = [d["message"] for d in s.diagnostics(uri)["diagnostics"]]
        self.assertIn("holds UTF-8 text", " ".join(messages))

    def test_a_vorn_toml_the_tools_refuse_is_reported_in_it_until_mended_or_removed(self):
        # vorn.toml is read from disk: each state is saved, then announced as an editor's
        # file watcher does. What the file says when the script is next checked is its
        # last publication before the script's (None: nothing published).
        toml = self.dir / "vorn.toml"
        s = self.start()
        uri = write_script(self.dir / "s.src", "main() { wait(1); }\n")

        def saved(state):
            if toml.exists() or toml.is_symlink():
                toml.unlink()
            if state is not None:
                state()
            s.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": toml.as_uri(), "type": 2}]})
            s.diagnostics(uri)
            mine = [m for m in s.kept if m.get("method") == "textDocument/publishDiagnostics"
                    and m["params"]["uri"] == toml.as_uri()]
            for m in mine:
                s.kept.remove(m)
            return mine[-1]["params"]["diagnostics"] if mine else None

        def text(t):
            return lambda: toml.write_text(t, encoding="utf-8")

        toml.write_text('[scripts]\nencoding = "utf-8"\n')
        s.open(uri, "main() { wait(1); }\n")
        s.diagnostics(uri)
        # state, and the one diagnostic: range, message. Columns are UTF-16 units: 𠮷 is two.
        broken = [
            ("a value that is not an encoding", text('[scripts]\nencoding = "latin-1"\n'),
             rng(1, 11, 1, 20), 'scripts.encoding: must be "utf-8" or "shift_jis"'),
            ("a misspelt key", text('[scripts]\nencodng = "utf-8"\n'), rng(1, 0, 1, 7), "scripts.encodng: unknown setting"),
            ("an unknown table", text("[script]\n"), rng(0, 1, 0, 7), "script: unknown setting"),
            ("a key after a character outside the BMP", text('scripts = { "𠮷" = "x", encodng = "utf-8" }\n'),
             rng(0, 24, 0, 31), "scripts.encodng: unknown setting"),
            ("not TOML", text('[scripts]\nencoding = "𠮷" x\n'), rng(1, 16, 1, 16), "expected a comment or whitespace"),
            ("not a file that can be read", lambda: os.mkfifo(toml), rng(0, 0, 0, 0), "not a regular file"),
        ]
        for name, state, where, message in broken:
            with self.subTest(name):
                got = saved(state)
                self.assertEqual(len(got), 1, got)
                self.assertEqual(got[0]["range"], where)
                self.assertIn(message, got[0]["message"])
                self.assertEqual(got[0]["severity"], 1)
        # Mended, the error goes, and stays gone; broken again and removed, it goes too.
        self.assertEqual(saved(text('[scripts]\nencoding = "shift_jis"\n')), [])
        self.assertIsNone(saved(text('[scripts]\nencoding = "utf-8"\n')))
        self.assertEqual(len(saved(text("[scripts]\nx = 1\n"))), 1)
        self.assertEqual(saved(None), [])

    def test_a_clash_names_its_code_and_points_at_the_first(self):
        # Double-byte text before each first definition: the related range is in UTF-16 units.
        text = ('main() {\n  println("日本"); a: ;\n  { a: ; }\n}\n'
                'f() { return "話"; } g() { f(); }\nf() { }\n')
        s = self.start()
        uri = write_script(self.dir / "t.src", text, "utf-8")
        s.open(uri, text)
        errors = [d for d in s.diagnostics(uri)["diagnostics"] if d["severity"] == 1]
        got = [(d["code"], d["range"]["start"], [(r["location"]["uri"], r["location"]["range"], r["message"])
                                                for r in d.get("relatedInformation", [])]) for d in errors]
        # main is defined, its duplicate label notwithstanding: no "main() not found".
        self.assertEqual(got, [
            ("duplicate-label", pos(2, 4), [(uri, rng(1, 17, 1, 18), 'label "a" is first defined here')]),
            ("duplicate-declaration", pos(5, 0), [(uri, rng(4, 0, 4, 1), '"f" is first defined here')]),
        ])

    def test_several_syntax_errors_each_once_with_what_was_expected(self):
        # Three functions with a syntax error each and a fourth, correct one that calls them:
        # every error is published, at the token that lacks its follower, with the
        # explanation in its message; nothing about the calls or the correct function.
        text = ('main() {\n  say("場面")\n  first(); second(); third();\n}\n'
                'first() {\n  if (1 say(1);\n}\n'
                'second() {\n  say(2\n}\n'
                'third() {\n  switch (1) { case 1 say(3); }\n}\n')
        s = self.start()
        uri = write_script(self.dir / "t.src", text, "utf-8")
        s.open(uri, text)
        got = [(d["severity"], d["range"]["start"], d["message"]) for d in s.diagnostics(uri)["diagnostics"]]
        self.assertEqual(got, [
            (1, pos(1, 11), 'syntax error "first": expected \';\' after the statement'),
            (1, pos(5, 7), 'syntax error "say": expected \')\''),
            (1, pos(8, 7), 'syntax error "}": expected \')\''),
            (1, pos(11, 21), 'syntax error "say": expected \':\''),
        ])

    def test_incremental_changes_are_applied_in_order(self):
        s = self.start()
        uri, diags = self.open_scene()
        self.assertEqual(diags, [])
        # A line above everything, with double-byte text; then rename the definition of
        # ending() on its (now shifted) line, leaving the call without a function; then a
        # change spanning lines that rejoins main's last two statements.
        s.change(uri, 2, [{"range": rng(0, 0, 0, 0), "text": "// 追加の行\n"}])
        s.change(uri, 3, [{"range": rng(17, 0, 17, 6), "text": "finale"},
                          {"range": rng(17, 0, 17, 0), "text": "  "}])
        s.change(uri, 4, [{"range": rng(8, 30, 9, 4), "text": " "}])
        d = s.diagnostics(uri, 4)
        self.assertEqual(d["version"], 4)
        errors = [x for x in d["diagnostics"] if x["severity"] == 1]
        self.assertEqual(len(errors), 1, d)
        self.assertIn('"ending" function not defined', errors[0]["message"])
        self.assertEqual(errors[0]["range"], rng(8, 31, 8, 37))
        symbols = s.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
        self.assertEqual([(x["name"], x["selectionRange"]["start"]) for x in symbols],
                         [("main", pos(2, 0)), ("greet", pos(11, 0)), ("finale", pos(16, 2))])

    def test_a_whole_text_change_and_the_newest_version_wins(self):
        s = self.start({"debounceMs": 100})
        uri, _ = self.open_scene()
        for v in range(2, 12):
            s.change(uri, v, [{"text": "main() { syntax error %d }\n" % v}])
        s.change(uri, 12, [{"text": "main() {}\n"}])
        self.assertEqual(s.diagnostics(uri, 12)["diagnostics"], [])
        stale = [m for m in s.kept if m.get("method") == "textDocument/publishDiagnostics"
                 and m["params"].get("version", 0) > 1 and m["params"]["diagnostics"]]
        self.assertEqual(stale, [], "diagnostics of versions replaced before their check were published")

    def test_a_broken_builtin_table_is_reported_where_it_is_and_rechecked_when_it_changes(self):
        (self.dir / "bltin.def").write_text("wait v\nset_param q\n")
        s = self.start()
        def_uri = (self.dir / "bltin.def").as_uri()
        uri = write_script(self.dir / "s.src", "main() { wait(1); }\n")
        s.open(uri, "main() { wait(1); }\n")
        broken = s.diagnostics(def_uri)["diagnostics"]
        self.assertEqual(len(broken), 1)
        self.assertEqual(broken[0]["range"]["start"], pos(1, 10))
        self.assertIn("illegal parameter type", broken[0]["message"])
        self.assertTrue(any("built-in functions are unknown" in d["message"]
                            for d in s.diagnostics(uri)["diagnostics"]))

        (self.dir / "bltin.def").write_text("wait v\nset_param vv\n")
        s.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": def_uri, "type": 2}]})
        self.assertEqual(s.diagnostics(def_uri)["diagnostics"], [])
        self.assertEqual(s.diagnostics(uri)["diagnostics"], [])

    def test_the_nearest_bltin_def_above_the_script(self):
        # The workspace's table knows wait(); the one in the script's folder does not.
        sub = self.dir / "chapter"
        sub.mkdir()
        (sub / "bltin.def").write_text("other v\n")
        s = self.start()
        text = "main() { wait(1); other(2); }\n"
        uri = write_script(sub / "s.src", text)
        s.open(uri, text)
        messages = [d["message"] for d in s.diagnostics(uri)["diagnostics"]]
        self.assertEqual(len(messages), 1, messages)
        self.assertIn('"wait" function not defined', messages[0])


class Features(Session):
    def setUp(self):
        super().setUp()
        self.start()
        self.uri, diags = self.open_scene()
        self.assertEqual(diags, [])

    def test_definition(self):
        bltin = (self.dir / "bltin.def").resolve().as_uri()
        cases = [
            ("a call to its function", (4, 6), self.uri, rng(11, 0, 11, 5)),
            ("a goto to its label", (7, 26), self.uri, rng(6, 0, 6, 5)),
            ("a built-in to bltin.def", (2, 5), bltin, rng(1, 0, 1, 9)),
            ("a function's own name", (16, 2), self.uri, rng(16, 0, 16, 6)),
        ]
        for name, (line, ch), uri, expected in cases:
            with self.subTest(name):
                got = self.at("textDocument/definition", self.uri, line, ch)
                self.assertEqual(got, {"uri": uri, "range": expected})
        for name, (line, ch) in [("a constant", (2, 16)), ("a keyword", (7, 5)), ("inside a string", (3, 15))]:
            with self.subTest(name):
                self.assertIsNone(self.at("textDocument/definition", self.uri, line, ch))

    def test_hover(self):
        cases = [
            ("built-in", (2, 6), ["Built-in function 1", "2 parameters", "by value"]),
            ("variadic built-in", (13, 6), ["Built-in function 3", "variadic"]),
            ("constant", (2, 16), ["P_TEXT_COLOR", "= 266"]),
            ("script function", (11, 2), ["defined on line 12", "called 2 times"]),
            ("label", (7, 25), ["again", "1 jump"]),
            ("tag with a parameter", (3, 20), ["{c}", "02 01 07"]),
            ("tag without", (3, 28), ["{nl}", "0A"]),
        ]
        for name, (line, ch), parts in cases:
            with self.subTest(name):
                got = self.at("textDocument/hover", self.uri, line, ch)
                for part in parts:
                    self.assertIn(part, got["contents"]["value"])
        got = self.at("textDocument/hover", self.uri, 3, 20)
        self.assertEqual(got["range"], rng(3, 19, 3, 24))  # the tag, in UTF-16 columns
        self.assertIsNone(self.at("textDocument/hover", self.uri, 10, 0))

    def test_completion(self):
        def items(line, ch):
            return {i["label"]: i for i in self.at("textDocument/completion", self.uri, line, ch)}

        code = items(13, 4)
        self.assertEqual(code["set_param"]["detail"], "set_param(v, v)  #1")
        self.assertIn("variadic", code["choose"]["documentation"])
        self.assertIn("greet", code)
        self.assertIn("while", code)
        self.assertNotIn("for", code)  # reserved, but no statement takes it
        self.assertEqual(code["P_TICK_TIME"]["detail"], "= 258")
        self.assertNotIn("again", code)

        tags = items(3, 20)
        self.assertEqual(tags["c3"]["detail"], "{c3=N,N,N}")
        self.assertEqual(tags["nl"]["detail"], "{nl}")
        self.assertNotIn("greet", tags)

        self.assertEqual(list(items(7, 24)), ["again"])  # after goto: the function's labels
        self.assertEqual(items(0, 5), {})  # in a comment
        self.assertEqual(items(12, 12), {})  # in a string, outside a tag

        # While main does not parse, the functions after it are still offered.
        self.server.change(self.uri, 2, [{"range": rng(4, 4, 4, 4), "text": "x = "}])
        self.assertIn("syntax error", self.server.diagnostics(self.uri, 2)["diagnostics"][0]["message"])
        code = items(8, 4)
        self.assertIn("greet", code)
        self.assertIn("ending", code)

    def test_signature_help(self):
        got = self.at("textDocument/signatureHelp", self.uri, 2, 28)
        self.assertEqual(got["signatures"][0]["label"], "set_param(v, v)")
        self.assertEqual(got["activeParameter"], 1)
        got = self.at("textDocument/signatureHelp", self.uri, 2, 14)
        self.assertEqual(got["activeParameter"], 0)
        self.assertIsNone(self.at("textDocument/signatureHelp", self.uri, 4, 10))  # a script function

    def test_references(self):
        def places(line, ch, decl):
            got = self.at("textDocument/references", self.uri, line, ch, context={"includeDeclaration": decl})
            return [(r["uri"] == self.uri, r["range"]["start"]["line"], r["range"]["start"]["character"]) for r in got]

        self.assertEqual(places(11, 1, True), [(True, 11, 0), (True, 4, 4), (True, 5, 4)])
        self.assertEqual(places(4, 5, False), [(True, 4, 4), (True, 5, 4)])
        self.assertEqual(places(6, 1, True), [(True, 6, 0), (True, 7, 24)])
        self.assertEqual(places(17, 5, True), [(False, 0, 0), (True, 17, 4)])

    def test_rename(self):
        def edits(line, ch, new):
            got = self.at("textDocument/rename", self.uri, line, ch, newName=new)
            return sorted((e["range"]["start"]["line"], e["range"]["start"]["character"], e["range"]["end"]["character"],
                           e["newText"]) for e in got["changes"][self.uri])

        self.assertEqual(edits(11, 1, "hello"), [(4, 4, 9, "hello"), (5, 4, 9, "hello"), (11, 0, 5, "hello")])
        self.assertEqual(edits(7, 26, "loop"), [(6, 0, 5, "loop"), (7, 24, 29, "loop")])
        refused = [
            ("main", (1, 1), "start", "main"),
            ("a built-in", (2, 5), "hello", "built-in"),
            ("a keyword", (7, 5), "hello", "keyword"),
            ("a constant", (2, 16), "hello", "constant"),
            ("to a function's name", (11, 1), "ending", "already exists"),
            ("to a built-in's name", (11, 1), "wait", "built-in"),
            ("to a keyword", (11, 1), "while", "keyword"),
            ("to main", (11, 1), "main", "main"),
            ("to no name", (11, 1), "2x", "not a name"),
        ]
        for name, (line, ch), new, why in refused:
            with self.subTest(name):
                rid = self.server.request_async("textDocument/rename", {
                    "textDocument": {"uri": self.uri}, "position": pos(line, ch), "newName": new})
                err = self.server.response(rid).get("error")
                self.assertIsNotNone(err)
                self.assertEqual(err["code"], -32803)
                self.assertIn(why, err["message"])
        got = self.at("textDocument/prepareRename", self.uri, 6, 2)
        self.assertEqual(got["range"], rng(6, 0, 6, 5))

    def test_symbols_and_folding(self):
        symbols = self.server.request("textDocument/documentSymbol", {"textDocument": {"uri": self.uri}})
        self.assertEqual([s["name"] for s in symbols], ["main", "greet", "ending"])
        self.assertEqual([c["name"] for c in symbols[0]["children"]], ["again"])
        self.assertEqual(symbols[0]["range"], rng(1, 0, 9, 1))

        folds = self.server.request("textDocument/foldingRange", {"textDocument": {"uri": self.uri}})
        self.assertEqual(sorted((f["startLine"], f["endLine"]) for f in folds), [(1, 8), (11, 13), (16, 17)])

        # The open script as edited (not as saved), and a saved one nobody opened.
        self.server.change(self.uri, 2, [{"range": rng(0, 0, 0, 0), "text": "\n"}])
        sub = self.dir / "more"
        sub.mkdir()
        other = write_script(sub / "other.src", "// 別の場面\nmain() {}\n  grey() {}\n")
        found = self.server.request("workspace/symbol", {"query": "GRE"})
        self.assertEqual(sorted((s["location"]["uri"], s["name"], s["location"]["range"]["start"]["line"],
                                 s["location"]["range"]["start"]["character"]) for s in found),
                         sorted([(other, "grey", 2, 2), (self.uri, "greet", 12, 0)]))


    def test_semantic_tokens(self):
        caps_legend = self.capabilities["semanticTokensProvider"]["legend"]
        data = self.server.request("textDocument/semanticTokens/full", {"textDocument": {"uri": self.uri}})["data"]
        tokens = {}
        line = ch = 0
        for i in range(0, len(data), 5):
            dl, dc, length, kind, mods = data[i:i + 5]
            line, ch = line + dl, (ch + dc if dl == 0 else dc)
            names = [m for b, m in enumerate(caps_legend["tokenModifiers"]) if mods & (1 << b)]
            tokens[(line, ch)] = (length, caps_legend["tokenTypes"][kind], names)
        expected = {
            (1, 0): (4, "function", ["declaration"]),
            (2, 4): (9, "function", ["defaultLibrary"]),
            (2, 14): (12, "enumMember", ["defaultLibrary"]),
            (3, 12): (7, "string", []),     # the quote and 「ようこそ」
            (3, 19): (5, "macro", []),      # {c=7}
            (3, 24): (3, "string", []),
            (3, 27): (4, "macro", []),      # {nl}
            (4, 4): (5, "function", []),
            (6, 0): (5, "label", ["declaration"]),
            (7, 4): (2, "keyword", []),
            (7, 24): (5, "label", []),
        }
        for place, token in expected.items():
            with self.subTest(place=place):
                self.assertEqual(tokens.get(place), token)


class CodeActions(Session):
    """Quick fixes through the real server: offered where their diagnostic stands, in UTF-16
    columns past double-byte text, and each making its diagnostic go away once the client
    makes its edits."""

    def actions(self, uri, where, only=None):
        context = {"diagnostics": []}
        if only is not None:
            context["only"] = only
        return self.server.request("textDocument/codeAction",
                                   {"textDocument": {"uri": uri}, "range": where, "context": context})

    def apply(self, uri, version, action):
        # As a client makes a workspace edit: the document's edits, the last first.
        edits = sorted(action["edit"]["changes"][uri],
                       key=lambda e: (e["range"]["start"]["line"], e["range"]["start"]["character"]), reverse=True)
        self.server.change(uri, version, [{"range": e["range"], "text": e["newText"]} for e in edits])
        return self.server.diagnostics(uri, version)["diagnostics"]

    # name, script, where to ask (line, character), the code fixed, and the actions expected:
    # (title, [(range, new text)], preferred). The first action is the one applied.
    CASES = [
        ("a misspelt built-in after double-byte text",
         'main() {\n    println("日本語"); wiat(1);\n}\n', (1, 21), "function-not-defined",
         [('did you mean "wait"?', [(rng(1, 20, 1, 24), "wait")], True)]),
        ("a name near two: both offered, nearest first, neither preferred",
         'main() {\n    println("灯"); flag_gat(1);\n}\n', (1, 20), "function-not-defined",
         [('did you mean "flag_get"?', [(rng(1, 18, 1, 26), "flag_get")], False),
          ('did you mean "flag_set"?', [(rng(1, 18, 1, 26), "flag_set")], False)]),
        ("a misspelt script function", 'main() {\n    gret();\n}\ngreet() { }\n', (1, 4), "function-not-defined",
         [('did you mean "greet"?', [(rng(1, 4, 1, 8), "greet")], True)]),
        ("an unknown tag", 'main() {\n    print("灯台{nll}");\n}\n', (1, 15), "tag-error",
         [('did you mean "{nl}"?', [(rng(1, 14, 1, 17), "nl")], True)]),
        ("a parameter the tag does not take", 'main() {\n    print("灯{nl=1}");\n}\n', (1, 15), "tag-error",
         [('did you mean "{nl}"?', [(rng(1, 13, 1, 17), "nl")], True)]),
        ("a string left open at its line's end", 'main() {\n    print("日本\n    );\n}\n', (1, 13),
         "string-not-closed", [("close the string at the end of the line", [(rng(1, 13, 1, 13), '"')], True)]),
        ("an unused label alone on its line", 'main() {\n    println("灯");\nagain:\n    wait(1);\n}\n', (2, 2),
         "unused-label", [('remove the unused label "again"', [(rng(2, 0, 2, 6), "")], True)]),
        ("an unused label before its statement", 'main() {\n  println("灯"); x: wait(1);\n}\n', (1, 16),
         "unused-label", [('remove the unused label "x"', [(rng(1, 16, 1, 19), "")], True)]),
        ("a missing ; after double-byte text", 'main() {\n    println("日本語")\n    wait(1);\n}\n', (1, 18), "syntax-error",
         [('insert ";"', [(rng(1, 18, 1, 18), ";")], True)]),
        ("an empty body", 'main() {\n  print("灯"); if (random(2)) ;\n}\n', (1, 29), "empty-body",
         [('replace ";" with "{}"', [(rng(1, 29, 1, 30), "{}")], True)]),
    ]

    def check_cases(self, cases):
        for n, (name, text, (line, ch), code, expected) in enumerate(cases):
            with self.subTest(name):
                uri = (self.dir / ("case%d.src" % n)).as_uri()
                self.server.open(uri, text)
                published = self.server.diagnostics(uri, 1)["diagnostics"]
                got = self.actions(uri, rng(line, ch, line, ch))
                self.assertEqual([(a["title"], [(e["range"], e["newText"]) for e in a["edit"]["changes"][uri]],
                                   a.get("isPreferred", False)) for a in got], expected)
                for a in got:
                    self.assertEqual(a["kind"], "quickfix")
                    self.assertEqual(len(a["diagnostics"]), 1)
                    self.assertIn(a["diagnostics"][0], published)  # as published, for the client to match
                    self.assertEqual(a["diagnostics"][0]["code"], code)
                self.assertEqual(self.apply(uri, 2, got[0]), [])

    def test_each_fix_is_offered_and_resolves_its_diagnostic(self):
        self.start()
        self.check_cases(self.CASES)

    def test_a_utf8_project_is_fixed_in_the_editor_s_text(self):
        # The compiler reads the Shift_JIS form; the edits stand in the editor's text.
        (self.dir / "vorn.toml").write_text('[scripts]\nencoding = "utf-8"\n')
        self.start({"encoding": "utf8"})
        self.check_cases([case for case in self.CASES if case[0] in
                          ("a misspelt built-in after double-byte text", "an unknown tag",
                           "a string left open at its line's end", "an unused label before its statement")])

    def test_only_where_asked_and_only_quick_fixes(self):
        s = self.start()
        uri = (self.dir / "t.src").as_uri()
        s.open(uri, 'main() {\n    wiat(1);\n\n    wiat(2);\n}\n')
        s.diagnostics(uri, 1)
        self.assertEqual(self.actions(uri, rng(2, 0, 2, 0)), [])  # no diagnostic there
        whole = self.actions(uri, rng(0, 0, 4, 1))  # both misspelt calls, each its own error
        self.assertEqual([a["edit"]["changes"][uri][0]["range"]["start"]["line"] for a in whole], [1, 3])
        self.assertEqual(self.actions(uri, rng(1, 4, 1, 4), only=["refactor"]), [])
        self.assertEqual(len(self.actions(uri, rng(1, 4, 1, 4), only=["quickfix"])), 1)
        ghost = (self.dir / "ghost.src").as_uri()
        self.assertEqual(self.actions(ghost, rng(0, 0, 0, 0)), [])
        for context in [{"only": [3]}, {"only": "quickfix"}]:
            with self.subTest(context=context):
                rid = s.request_async("textDocument/codeAction",
                                      {"textDocument": {"uri": uri}, "range": rng(1, 4, 1, 4), "context": context})
                self.assertEqual(s.response(rid)["error"]["code"], -32602)


class Robustness(Session):
    def snapshot(self):
        return sorted((str(p), p.stat().st_mtime_ns) for p in self.dir.rglob("*"))

    def test_a_ten_megabyte_document(self):
        s = self.start()
        before = self.snapshot()
        body = "".join('f%d() { print("行%d"); }\n' % (i, i) for i in range(400000))
        text = "main() { f1(); }\n" + body
        self.assertGreater(len(text.encode("utf-8")), 10 << 20)
        uri = (self.dir / "huge.src").as_uri()  # never saved
        s.open(uri, text)
        diags = s.diagnostics(uri)["diagnostics"]
        self.assertTrue(all(d["severity"] == 2 for d in diags))
        self.assertTrue(any('function "f2" is never called' in d["message"] for d in diags))
        got = self.at("textDocument/definition", uri, 0, 10)
        self.assertEqual(got["range"]["start"], pos(2, 0))
        s.change(uri, 2, [{"range": rng(0, 9, 0, 9), "text": "x"}])
        self.assertTrue(any(d["severity"] == 1 for d in s.diagnostics(uri, 2)["diagnostics"]))
        self.assertEqual(s.close(), 0)
        self.assertEqual(self.snapshot(), before)

    def test_requests_about_documents_never_opened_or_out_of_range(self):
        s = self.start()
        ghost = (self.dir / "ghost.src").as_uri()
        self.assertIsNone(self.at("textDocument/hover", ghost, 0, 0))
        uri, _ = self.open_scene()
        # Past the text, up to the largest line the protocol allows and beyond; before it.
        top = 2147483647
        for line, ch in [(1000, 0), (2, 1000), (-1, -5), (top, 0), (0, top), (top, top), (2 ** 32, 2 ** 40),
                         (-2 ** 40, 0)]:
            with self.subTest(line=line, ch=ch):
                for method in ["textDocument/hover", "textDocument/completion", "textDocument/definition",
                               "textDocument/signatureHelp", "textDocument/references"]:
                    self.at(method, uri, line, ch)
                rid = s.request_async("textDocument/rename", {"textDocument": {"uri": uri}, "position": pos(line, ch),
                                                              "newName": "x"})
                self.assertEqual(s.response(rid)["error"]["code"], -32803)  # no name there
        s.change(uri, 2, [{"range": rng(500, 0, 600, 0), "text": "\n// end\n"}])
        self.assertEqual(s.diagnostics(uri, 2)["diagnostics"], [])
        s.change(uri, 3, [{"range": rng(top, top, top, top), "text": "finale() {}\n"}])
        self.assertIn('"finale" is never called', s.diagnostics(uri, 3)["diagnostics"][0]["message"])
        # A line or character that is not an integer is refused.
        for value in [1.5, "3", None, 1e300]:
            with self.subTest(value=value):
                rid = s.request_async("textDocument/hover", {"textDocument": {"uri": uri},
                                                             "position": {"line": 0, "character": value}})
                self.assertEqual(s.response(rid)["error"]["code"], -32602)
        s.change(ghost, 1, [{"text": "x"}])  # a change to a document never opened is ignored
        self.assertEqual(s.close(), 0)

    def test_a_notification_with_bad_params_is_dropped_whole(self):
        s = self.start()
        uri, _ = self.open_scene()
        symbols = {"textDocument": {"uri": uri}}
        before = s.request("textDocument/documentSymbol", symbols)

        # A document half described is not opened: every request about it, and about all
        # documents, is answered as if it had never come.
        half = (self.dir / "half.src").as_uri()
        doc = {"uri": half, "languageId": "vorn", "version": 1, "text": "main() {}\n"}
        for name, td in [("text null", dict(doc, text=None)), ("text a number", dict(doc, text=7)),
                         ("no text", {k: v for k, v in doc.items() if k != "text"}),
                         ("version not a number", dict(doc, version="1"))]:
            with self.subTest(name):
                s.notify("textDocument/didOpen", {"textDocument": td})
                self.assertEqual(sorted(x["name"] for x in s.request("workspace/symbol", {"query": ""})),
                                 ["ending", "greet", "main"])
                self.assertIsNone(self.at("textDocument/hover", half, 0, 0))
                self.assertIsNone(s.request("textDocument/documentSymbol", {"textDocument": {"uri": half}}))

        # A change with a bad edit among good ones changes nothing, not even the version.
        good = {"range": rng(0, 0, 0, 0), "text": "extra() {}\n"}
        for name, bad in [("text a number", {"range": rng(0, 0, 0, 0), "text": 7}),
                          ("no text", {"range": rng(0, 0, 0, 0)}),
                          ("a line not a number", {"range": {"start": pos("1", 0), "end": pos(0, 0)}, "text": ""})]:
            with self.subTest(name):
                s.change(uri, 9, [good, bad, good])
                self.assertEqual(s.request("textDocument/documentSymbol", symbols), before)
        s.change(uri, 2, [good])
        self.assertEqual(s.diagnostics(uri, 2)["version"], 2)
        self.assertEqual([x["name"] for x in s.request("textDocument/documentSymbol", symbols)],
                         ["extra", "main", "greet", "ending"])

    def test_an_initialize_with_bad_params_changes_nothing(self):
        s = self.start(initialize=False)
        rid = s.request_async("initialize", {"capabilities": {}, "workspaceFolders": [7],
                                             "initializationOptions": {"encoding": "utf8"}})
        self.assertEqual(s.response(rid)["error"]["code"], -32602)
        s.initialize(self.dir.as_uri())
        # Scripts are still read as Shift_JIS, which has no form for an emoji.
        uri = (self.dir / "e.src").as_uri()
        s.open(uri, 'main() { println("\U0001F600"); }\n')
        self.assertIn("has no form in", s.diagnostics(uri)["diagnostics"][0]["message"])

    def test_an_unknown_encoding_falls_back_to_shift_jis(self):
        s = self.start({"encoding": "no-such-encoding"})
        warning = s.wait_for(lambda m: m.get("method") == "window/showMessage", "a warning")
        self.assertIn("no-such-encoding", warning["params"]["message"])
        uri, diags = self.open_scene()
        self.assertEqual(diags, [])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: protocol_test.py VORNKIT [unittest options]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
