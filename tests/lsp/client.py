"""A small language-server client for the tests and the benchmark: starts `vornkit lsp`,
frames messages, and collects what the server sends on a reader thread."""

import json
import os
import queue
import subprocess
import threading
import time

# How long to wait for an answer before calling the server hung (a guard, not a measure).
PATIENCE = 120.0


def frame(payload):
    body = payload if isinstance(payload, bytes) else json.dumps(payload).encode("utf-8")
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Server:
    def __init__(self, binary, cwd=None):
        self.proc = subprocess.Popen([binary, "lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=cwd)
        self.inbox = queue.Queue()
        self.kept = []  # messages read but not yet asked for
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self.proc.stderr.read, daemon=True).start()

    def _read(self):
        out = self.proc.stdout
        while True:
            length = None
            while True:
                line = out.readline()
                if not line:
                    self.inbox.put(None)
                    return
                line = line.strip()
                if not line:
                    break
                name, _, value = line.partition(b":")
                if name.lower() == b"content-length":
                    length = int(value)
            self.inbox.put(json.loads(out.read(length)))

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, payload):
        self.send_raw(frame(payload))

    def notify(self, method, params=None):
        msg = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            msg["params"] = params
        self.send(msg)

    def request_async(self, method, params=None):
        rid = self.next_id
        self.next_id += 1
        msg = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            msg["params"] = params
        self.send(msg)
        return rid

    def wait_for(self, match, what="a message"):
        for i, m in enumerate(self.kept):
            if match(m):
                return self.kept.pop(i)
        deadline = time.monotonic() + PATIENCE
        while True:
            left = deadline - time.monotonic()
            try:
                m = self.inbox.get(timeout=max(left, 0.01))
            except queue.Empty:
                raise AssertionError("no answer from the server: waited for " + what)
            if m is None:
                raise AssertionError("the server closed its output while we waited for " + what)
            if match(m):
                return m
            self.kept.append(m)

    def response(self, rid):
        return self.wait_for(lambda m: m.get("id") == rid and "method" not in m, "the response to %r" % rid)

    def request(self, method, params=None):
        """The result, or an AssertionError carrying the error."""
        m = self.response(self.request_async(method, params))
        if "error" in m:
            raise AssertionError("%s failed: %s" % (method, m["error"]))
        return m["result"]

    def diagnostics(self, uri, version=None):
        def match(m):
            if m.get("method") != "textDocument/publishDiagnostics" or m["params"]["uri"] != uri:
                return False
            return version is None or m["params"].get("version") == version
        return self.wait_for(match, "diagnostics of " + uri)["params"]

    def initialize(self, root=None, options=None):
        params = {"processId": os.getpid(), "rootUri": root, "capabilities": {}}
        if options is not None:
            params["initializationOptions"] = options
        result = self.request("initialize", params)
        self.notify("initialized", {})
        return result

    def open(self, uri, text, version=1):
        self.notify("textDocument/didOpen",
                    {"textDocument": {"uri": uri, "languageId": "vorn", "version": version, "text": text}})

    def change(self, uri, version, changes):
        self.notify("textDocument/didChange",
                    {"textDocument": {"uri": uri, "version": version}, "contentChanges": changes})

    def close(self):
        """Shuts the server down as a client does; returns its exit status."""
        try:
            self.request("shutdown")
            self.notify("exit")
        except (AssertionError, BrokenPipeError):
            pass
        try:
            return self.proc.wait(timeout=PATIENCE)
        finally:
            self.stop()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except (BrokenPipeError, OSError):
                pass
