#!/usr/bin/env python3
"""Writes the seed inputs of the language server's fuzz target (layout: see lsp_fuzz.cpp):
the messages an editor sends while a script is edited, and a few byte streams that break
the framing.

    make_lsp_seeds.py [OUT_DIR]   (default: fuzz/lsp-seeds beside this script)

Each editing session opens a script of the target's workspace (or one never saved) and
does what a writer does to it, with the messages an editor sends: types into it a key at
a time (an incremental change per key, completion after a letter, signature help after
"(" and ","), hovers, jumps to definitions, finds references, renames, deletes lines,
looks at symbols, folds and semantic tokens, asks for quick fixes and makes them, saves,
closes and ends the session. Short
sessions make quick inputs: the fuzzer tries more of them. Seeds are written under
fixed names, so running this again changes nothing.
"""
import json
import os
import sys

# The target's workspace is the current folder while fuzzing: /proc/self/cwd names it in
# a URI (the target's scripts are scene.src and chapter/menu.src beside a bltin.def).
ROOT = "file:///proc/self/cwd"

SCENE = ("// 場面\n"
         "main() {\n    set_param(P_TEXT_COLOR, 7);\n    println(\"{c=7}hello{nl}\");\n    greet();\n"
         "again:\n    if (random(2)) goto again;\n}\n\ngreet() {\n    choose(\"a\", \"b\");\n}\n")
MENU = "main() {\n    switch (choose(\"x\", \"y\")) {\n    case 0: wait(1); break;\n    }\n}\n"


def units(s):
    """UTF-16 code units of a string: the client's columns."""
    return len(s.encode("utf-16-le")) // 2


class Editor:
    """An editor's side of one session: the document as it holds it, and the messages."""

    def __init__(self):
        self.lines = []
        self.messages = []
        self.next_id = 1
        self.version = 0
        self.uri = None

    def send(self, method, params=None, request=True):
        msg = {"jsonrpc": "2.0"}
        if request:
            msg["id"] = self.next_id
            self.next_id += 1
        msg["method"] = method
        if params is not None:
            msg["params"] = params
        self.messages.append(msg)

    def notify(self, method, params=None):
        self.send(method, params, request=False)

    def initialize(self, options, root_by_path=False):
        params = {"processId": 4242, "clientInfo": {"name": "editor", "version": "1.0"},
                  "capabilities": {"textDocument": {"synchronization": {"didSave": True},
                                                    "completion": {"completionItem": {"snippetSupport": False}},
                                                    "hover": {"contentFormat": ["markdown", "plaintext"]},
                                                    "semanticTokens": {"requests": {"full": True}}},
                                   "workspace": {"workspaceFolders": True}},
                  "initializationOptions": options, "trace": "off"}
        if root_by_path:
            params.update(rootPath=".", rootUri=None)
        else:
            params.update(rootUri=ROOT, workspaceFolders=[{"uri": ROOT, "name": "game"}])
        self.send("initialize", params)
        self.notify("initialized", {})

    def open(self, uri, text):
        self.uri, self.lines, self.version = uri, text.split("\n"), 1
        self.notify("textDocument/didOpen",
                    {"textDocument": {"uri": uri, "languageId": "vorn", "version": 1, "text": text}})

    def doc(self):
        return {"textDocument": {"uri": self.uri}}

    def at(self, method, line, character, **extra):
        params = dict(self.doc(), position={"line": line, "character": character}, **extra)
        self.send(method, params)

    def change(self, l1, c1, l2, c2, text):
        """Replaces [(l1, c1), (l2, c2)) (UTF-16 columns) and tells the server."""
        def offset(line, col):
            s = self.lines[line]
            i = 0
            while i < len(s) and units(s[:i]) < col:
                i += 1
            return i
        head = self.lines[l1][:offset(l1, c1)]
        tail = self.lines[l2][offset(l2, c2):]
        self.lines[l1:l2 + 1] = (head + text + tail).split("\n")
        self.version += 1
        self.notify("textDocument/didChange",
                    {"textDocument": {"uri": self.uri, "version": self.version},
                     "contentChanges": [{"range": {"start": {"line": l1, "character": c1},
                                                   "end": {"line": l2, "character": c2}},
                                         "rangeLength": 0, "text": text}]})

    def type(self, line, character, typed):
        """Types `typed` a key at a time at (line, character), as an editor reports it."""
        for ch in typed:
            self.change(line, character, line, character, ch)
            character += units(ch)
            if ch.isalpha():
                self.at("textDocument/completion", line, character,
                        context={"triggerKind": 1})
            elif ch in "(,":
                self.at("textDocument/signatureHelp", line, character,
                        context={"triggerKind": 2, "triggerCharacter": ch, "isRetrigger": ch == ","})
            elif ch == "{":
                self.at("textDocument/completion", line, character,
                        context={"triggerKind": 2, "triggerCharacter": "{"})
        self.send("textDocument/semanticTokens/full", self.doc())
        return character

    def overview(self):
        self.send("textDocument/documentSymbol", self.doc())
        self.send("textDocument/foldingRange", self.doc())
        self.send("textDocument/semanticTokens/full", self.doc())

    def end(self, close=True):
        if close:
            self.notify("textDocument/didSave", self.doc())
            self.notify("textDocument/didClose", self.doc())
        self.send("shutdown")
        self.notify("exit")

    def seed(self, chunk):
        body = b"".join(json.dumps(m, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"
                        for m in self.messages)
        return bytes([chunk - 1]) + body


def scene(e, options=None):
    e.initialize(options or {"encoding": "shiftjis", "debounceMs": 0})
    e.open(ROOT + "/scene.src", SCENE)


def typing_session():
    # A statement typed into greet(), on a new line after its last one.
    e = Editor()
    scene(e)
    end = units(e.lines[10])
    e.change(10, end, 10, end, "\n    ")
    e.type(11, 4, "wait(1, x);")
    e.end()
    return e


def navigating_session():
    e = Editor()
    scene(e)
    e.overview()
    e.at("textDocument/hover", 2, 6)
    e.at("textDocument/hover", 3, 15)  # the tag {c=7}
    e.at("textDocument/definition", 4, 6)
    e.at("textDocument/definition", 2, 6)  # a built-in: in bltin.def
    e.at("textDocument/references", 9, 1, context={"includeDeclaration": True})
    e.at("textDocument/prepareRename", 5, 1)
    e.at("textDocument/rename", 5, 1, newName="loop")
    e.at("textDocument/rename", 9, 1, newName="welcome")
    e.notify("$/cancelRequest", {"id": e.next_id - 1})
    e.send("workspace/symbol", {"query": "gr"})
    e.end()
    return e


def deleting_session():
    # Lines deleted, one change across lines, then everything: the outline shrinks.
    e = Editor()
    scene(e)
    e.change(5, 0, 6, 4, "")
    e.change(3, 10, 4, 2, "")
    e.overview()
    e.at("textDocument/completion", 4, 9, context={"triggerKind": 1})
    e.change(0, 0, len(e.lines) - 1, 0, "")
    e.overview()
    e.end()
    return e


def menu_session():
    # Another encoding, the workspace named by its path, bltin.def named in the options:
    # a label typed, then bltin.def changes on disk.
    e = Editor()
    e.initialize({"encoding": "utf8", "bltinDef": "bltin.def"}, root_by_path=True)
    e.open(ROOT + "/chapter/menu.src", MENU)
    end = units(e.lines[2])
    e.change(2, end, 2, end, "\n    ")
    col = e.type(3, 4, "t: goto ")
    e.at("textDocument/completion", 3, col, context={"triggerKind": 1})
    e.at("textDocument/hover", 3, 4)
    e.at("textDocument/signatureHelp", 1, 22)
    e.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": ROOT + "/bltin.def", "type": 2}]})
    e.send("workspace/symbol", {"query": ""})
    e.end()
    return e


def fixing_session():
    # A misspelt call and a misspelt tag typed into greet(); the quick fixes asked for where
    # each stands, over a range, and for another kind only; the editor makes the first.
    e = Editor()
    scene(e)
    end = units(e.lines[10])
    e.change(10, end, 10, end, "\n    ")
    e.type(11, 4, 'wiat(1); print("{nll}");')
    e.send("textDocument/codeAction", dict(e.doc(), range={"start": {"line": 11, "character": 5},
                                                          "end": {"line": 11, "character": 5}},
                                           context={"diagnostics": [], "triggerKind": 1}))
    e.send("textDocument/codeAction", dict(e.doc(), range={"start": {"line": 0, "character": 0},
                                                          "end": {"line": 12, "character": 0}},
                                           context={"diagnostics": [], "only": ["refactor"]}))
    e.change(11, 20, 11, 23, "nl")
    e.change(11, 4, 11, 8, "wait")
    e.send("textDocument/codeAction", dict(e.doc(), range={"start": {"line": 5, "character": 0},
                                                          "end": {"line": 5, "character": 0}},
                                           context={"diagnostics": [], "only": ["quickfix"]}))
    e.end()
    return e


def unsaved_session():
    # A new document never saved, in UTF-8 with a character beyond the BMP; a tag typed
    # into its string, then the whole text replaced.
    e = Editor()
    e.initialize({"encoding": "utf8", "debounceMs": 0})
    e.open("untitled:Untitled-1", 'main() { println("𠮷"); }')
    e.type(0, 20, "{nl")
    e.at("textDocument/hover", 0, 21)
    e.lines = ["main() {", "}", ""]
    e.version += 1
    e.notify("textDocument/didChange", {"textDocument": {"uri": e.uri, "version": e.version},
                                         "contentChanges": [{"text": "main() {\n}\n"}]})
    e.overview()
    e.end(close=False)
    return e


def long_session():
    # A long script written with the target's {{N*text}}: three hundred functions.
    e = Editor()
    e.initialize({"debounceMs": 0})
    e.open(ROOT + "/long.src", "main() { f(); }\n{{300*f() { wait(1); }\n}}")
    e.at("textDocument/completion", 0, 9, context={"triggerKind": 1})
    e.send("textDocument/semanticTokens/full", e.doc())
    e.end()
    return e


def framed(payload):
    body = payload if isinstance(payload, bytes) else json.dumps(payload, separators=(",", ":")).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


INIT = {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"rootUri": ROOT}}

# Byte streams as they come (the first byte's top bit set): framing the reader must survive.
RAW = {
    "raw-broken-headers": (3, b"Content-Length: 99999999999999999999\r\n\r\nContent-Type: x\r\n\r\n"
                              b"Content-Length: 5\r\nContent-Length: 6\r\n\r\n{}{}{}Content-Length: 3\r\n\r\n[1,"
                              b"Content-Length: 4\r\n\r\n\"\xff\xfe\"" + framed(INIT)),
    "raw-cut-short": (64, framed(INIT) + b"Content-Length: 100\r\n\r\n{\"jsonrpc\""),
    "raw-before-initialize": (1, framed({"jsonrpc": "2.0", "id": 1, "method": "textDocument/hover",
                                        "params": {"textDocument": {"uri": ROOT + "/scene.src"},
                                                   "position": {"line": 0, "character": 0}}})
                              + framed({"jsonrpc": "2.0", "id": 2, "method": "initialize"})),
    "raw-bad-params": (16, framed(INIT) + framed({"jsonrpc": "2.0", "method": "initialized", "params": {}})
                       + framed({"jsonrpc": "2.0", "id": 3, "method": "textDocument/rename",
                                 "params": {"textDocument": {"uri": ROOT + "/scene.src"},
                                            "position": {"line": 0, "character": 0}, "newName": 5}})
                       + b"Content-Length: 30\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n"
                       + b'{"jsonrpc":"2.0","method":"x"}'),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsp-seeds")
    os.makedirs(out, exist_ok=True)
    seeds = {"edit-typing": typing_session().seed(128), "edit-navigating": navigating_session().seed(128),
             "edit-deleting": deleting_session().seed(64), "edit-menu": menu_session().seed(7),
             "edit-unsaved": unsaved_session().seed(1), "edit-long": long_session().seed(128),
             "edit-fixing": fixing_session().seed(32)}
    for name, (chunk, data) in RAW.items():
        seeds[name] = bytes([0x80 | (chunk - 1)]) + data
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print("seeds: %d written to %s" % (len(seeds), out))


if __name__ == "__main__":
    main()
