#!/usr/bin/env python3
"""`telvo-diru values` on a workbook with =AI() cells, against a local server
speaking the OpenAI chat-completions protocol and then the Claude Messages
API: the verb waits for the answers and prints them; the requests carry the
formula's prompt. The server listens on 127.0.0.1 and stops by itself."""

import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import openpyxl

BIN = sys.argv[1]
SYSTEM = ("Sen bir Türkçe elektronik tablo asistanısın. Kullanıcının yönergesini verilen veriye uygula ve YALNIZCA "
          "sonucu döndür — açıklama, ön söz, tırnak veya biçimlendirme ekleme. Sonuç tek bir değer ya da kısa metin olmalı.")

requests = []


def answer_for(prompt):
    if prompt.endswith("Yönerge: topla"):
        return " 3 "
    if prompt == "İngilizceye çevir: elma":
        return "apple"
    return "?"


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        payload = json.loads(body)
        requests.append({"path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}, "body": payload})
        if self.path == "/v1/chat/completions":
            prompt = payload["messages"][-1]["content"]
            out = {"model": payload["model"], "choices": [{"index": 0, "message": {"role": "assistant", "content": answer_for(prompt)},
                                                           "finish_reason": "stop"}]}
            status = 200
        elif self.path == "/v1/messages":
            prompt = payload["messages"][-1]["content"]
            if self.headers.get("x-api-key") != "sk-ant-test":
                status, out = 401, {"type": "error", "error": {"type": "authentication_error", "message": "invalid x-api-key"}}
            else:
                status, out = 200, {"type": "message", "role": "assistant", "model": payload["model"],
                                    "content": [{"type": "text", "text": answer_for(prompt)}], "stop_reason": "end_turn"}
        else:
            status, out = 404, {"error": {"message": "not found", "type": "invalid_request_error", "code": None}}
        data = json.dumps(out).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def write_settings(home, ai):
    os.makedirs(home, exist_ok=True)
    db = sqlite3.connect(os.path.join(home, "store.sqlite"))
    db.execute("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)")
    db.execute("INSERT OR REPLACE INTO kv VALUES ('telvo-settings', ?)", (json.dumps({"ai": ai}),))
    db.commit()
    db.close()


def values(book, home, extra_env=None):
    env = dict(os.environ, TELVO_HOME=home, TELVO_NO_SECRET_SERVICE="1")
    env.update(extra_env or {})
    for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(name, None)
    r = subprocess.run([BIN, "values", book, "--json"], env=env, capture_output=True, timeout=90)
    if r.returncode != 0:
        raise SystemExit(f"values failed: {r.stderr.decode()}")
    return json.loads(r.stdout)


def convert(book, out, home):
    env = dict(os.environ, TELVO_HOME=home, TELVO_NO_SECRET_SERVICE="1")
    for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(name, None)
    r = subprocess.run([BIN, "convert", book, out], env=env, capture_output=True, timeout=90)
    if r.returncode != 0:
        raise SystemExit(f"convert failed: {r.stderr.decode()}")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    stopper = threading.Timer(100, server.shutdown)
    stopper.daemon = True
    stopper.start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    failures = []

    def check(what, got, expected):
        if got != expected:
            failures.append(f"{what}: got {got!r}, expected {expected!r}")

    with tempfile.TemporaryDirectory() as tmp:
        book = os.path.join(tmp, "ai.xlsx")
        wb = openpyxl.Workbook()
        ws = wb.active
        ws["A1"], ws["B1"] = 1, 2
        ws["C1"] = '=AI(A1:B1,"topla")'
        ws["A2"] = '=AI("İngilizceye çevir: elma")'
        ws["B2"] = '=AI(A1:B1,"topla")'  # same question at the same moment: asked twice (nothing cached yet)
        ws["C2"] = "=AI()"
        wb.save(book)

        # OpenAI-compatible server.
        home = os.path.join(tmp, "home-openai")
        write_settings(home, {"provider": "openai-compat", "openaiBaseUrl": base + "/v1/", "openaiModel": "yerel-model"})
        rows = values(book, home)
        check("openai rows", rows, [[1, 2, "3"], ["apple", "3", "#AI_YÖNERGE"]])
        check("openai request count", len(requests), 3)
        for r in requests:
            check("openai path", r["path"], "/v1/chat/completions")
            check("openai no auth header", "authorization" in r["headers"], False)
            check("openai body keys", list(r["body"].keys()), ["model", "messages", "max_tokens", "stream"])
            check("openai model", r["body"]["model"], "yerel-model")
            check("openai max_tokens", r["body"]["max_tokens"], 512)
            check("openai system", r["body"]["messages"][0], {"role": "system", "content": SYSTEM})
        prompts = sorted(r["body"]["messages"][1]["content"] for r in requests)
        check("openai prompts", prompts, ["Veri:\n1\t2\n\nYönerge: topla", "Veri:\n1\t2\n\nYönerge: topla", "İngilizceye çevir: elma"])

        # convert saves the answers too (values of a CSV).
        out = os.path.join(tmp, "ai.csv")
        convert(book, out, home)
        with open(out, encoding="utf-8-sig") as f:
            check("converted csv", f.read().splitlines(), ["1;2;3", "apple;3;#AI_YÖNERGE"])

        # Claude, at the local server instead of its public endpoint.
        requests.clear()
        home = os.path.join(tmp, "home-claude")
        write_settings(home, {"provider": "claude", "claudeApiKey": "sk-ant-test", "claudeModel": "claude-test"})
        rows = values(book, home, {"TELVO_AI_CLAUDE_URL": base})
        check("claude rows", rows, [[1, 2, "3"], ["apple", "3", "#AI_YÖNERGE"]])
        check("claude request count", len(requests), 3)
        for r in requests:
            check("claude path", r["path"], "/v1/messages")
            check("claude version header", r["headers"].get("anthropic-version"), "2023-06-01")
            check("claude body keys", list(r["body"].keys()), ["model", "max_tokens", "system", "messages"])
            check("claude system", r["body"]["system"], SYSTEM)

        # A wrong key: every =AI() cell says so.
        requests.clear()
        home = os.path.join(tmp, "home-badkey")
        write_settings(home, {"provider": "claude", "claudeApiKey": "sk-wrong"})
        rows = values(book, home, {"TELVO_AI_CLAUDE_URL": base})
        check("bad key rows", rows, [[1, 2, "#AI_AUTH"], ["#AI_AUTH", "#AI_AUTH", "#AI_YÖNERGE"]])

        # Provider off.
        home = os.path.join(tmp, "home-off")
        write_settings(home, {"provider": "none"})
        rows = values(book, home)
        check("off rows", rows, [[1, 2, "#AI_YOK"], ["#AI_YOK", "#AI_YOK", "#AI_YÖNERGE"]])

    server.shutdown()
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
