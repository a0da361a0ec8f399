#!/usr/bin/env python3
"""The file flows of the native window, driven with xdotool under Xvfb.

    window_files.py TELVO_DIRU

Each start of telvo-diru gets its own home, XDG folders and settings store
(nothing of the user's is touched) and closes itself when the test's time is
up at the latest. The checks:

1. Ctrl+Shift+S in the window shows the GTK save dialog; the path typed
   there receives an Excel file holding the cells.
2. A CSV export shows the save dialog in the folder of the last file chosen:
   a bare file name lands there, with the cells separated by ";"; cancelling
   it writes nothing and clears the status line.
3. Closing the window (SIGTERM closes it as its close button does) keeps the
   autosaved draft or removes it, as the keepDraftOnClose setting says.
4. After a restart the open dialog (Ctrl+O) starts in the remembered folder:
   a bare file name opens that file, as the engine's state shows.
5. A download the page starts itself (a file it made) goes through the save
   dialog into the chosen file (a small page of its own stands in for the
   interface).
"""

import base64
import json
import os
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

BIN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
TOTAL_SECONDS = 300  # the whole test, every start included
STARTED = time.monotonic()


def fail(message):
    print("FAIL: " + message, flush=True)
    raise SystemExit(1)


def remaining():
    return TOTAL_SECONDS - (time.monotonic() - STARTED)


def wait_for(what, check, timeout=30.0, step=0.2):
    """Polls `check` until it gives something true; fails after `timeout` seconds."""
    deadline = time.monotonic() + min(timeout, max(remaining(), 1))
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(step)


def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)


def windows_named(name):
    r = xdo("search", "--onlyvisible", "--name", "^" + name + "$")
    return [w for w in r.stdout.split() if w]


def focus(window):
    # No window manager: the pointer over the window and the X focus on it.
    geometry = xdo("getwindowgeometry", "--shell", window).stdout
    values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    x, y = int(values.get("X", 0)), int(values.get("Y", 0))
    w, h = int(values.get("WIDTH", 100)), int(values.get("HEIGHT", 100))
    xdo("mousemove", str(x + w // 2), str(y + h // 2))
    xdo("windowfocus", "--sync", window)


class Bridge:
    """A minimal WebSocket client of the engine's bridge, as the page is one."""

    def __init__(self, url):
        address, token = url.split("/#token=")
        port = int(address.rsplit(":", 1)[1])
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (
                "GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:%d\r\n\r\n" % (port, key, port)
            ).encode()
        )
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                fail("the bridge closed during the handshake")
            head += chunk
        status, _, _ = head.partition(b"\r\n")
        if b" 101 " not in status:
            fail("the bridge refused the connection: " + status.decode())
        self.buffer = head.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0
        self.request("auth", {"token": token})

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                fail("the bridge closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _send(self, opcode, payload):
        header = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _message(self):
        while True:
            first, second = self._read(2)
            opcode, n = first & 0x0F, second & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(n)
            if opcode == 9:
                self._send(10, payload)
            elif opcode == 8:
                fail("the bridge closed the connection")
            elif opcode in (1, 2):
                return payload

    def request(self, method, params=None):
        ident = self.next_id
        self.next_id += 1
        self._send(1, json.dumps({"id": ident, "m": method, "p": params or {}}).encode())
        while True:  # events of the engine come in between
            message = json.loads(self._message())
            if message.get("id") == ident:
                if "e" in message:
                    fail("%s answered %s" % (method, message["e"]))
                return message.get("r")

    def close(self):
        self.sock.close()


class App:
    """One run of telvo-diru in its window, with its own home."""

    def __init__(self, home, settings, extra=()):
        store = os.path.join(home, "store.sqlite")
        db = sqlite3.connect(store)
        db.execute("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)")
        db.execute("INSERT OR REPLACE INTO kv VALUES ('telvo-settings', ?)", (json.dumps(settings),))
        db.commit()
        db.close()
        os.chmod(store, 0o600)
        env = dict(
            os.environ,
            HOME=home,
            XDG_CONFIG_HOME=os.path.join(home, "config"),
            XDG_DATA_HOME=os.path.join(home, "data"),
            XDG_CACHE_HOME=os.path.join(home, "cache"),
            TELVO_HOME=home,
            TELVO_NO_SECRET_SERVICE="1",
            GTK_USE_PORTAL="0",
            NO_AT_BRIDGE="1",
            GSETTINGS_BACKEND="memory",
        )
        self.log = open(os.path.join(home, "out.txt"), "a")
        self.proc = subprocess.Popen(
            [BIN, *extra, "--exit-after", str(int(max(remaining(), 5)))], stdout=subprocess.PIPE, stderr=self.log, env=env, text=True
        )
        line = self.proc.stdout.readline()
        if not line.startswith("Telvo Diru: "):
            self.stop()
            fail("unexpected first line: %r" % line)
        self.bridge = Bridge(line.split(": ", 1)[1].strip())
        self.window = wait_for("the window", lambda: windows_named("Telvo Diru"), 60)[0]

    def state(self):
        return self.bridge.request("session.state")

    def set_cell(self, row, col, value):
        self.bridge.request(
            "kit.command",
            {
                "id": "sheet.command.set-range-values",
                "params": {"range": {"startRow": row, "startColumn": col, "endRow": row, "endColumn": col}, "value": {"v": value}},
            },
        )

    def press_for_dialog(self, keys, title):
        """Presses `keys` in the window until the dialog `title` shows: right
        after the start the page may not be listening yet."""

        def attempt():
            focus(self.window)
            xdo("key", "--clearmodifiers", keys)
            deadline = time.monotonic() + 8
            while time.monotonic() < deadline:
                found = windows_named(title)
                if found:
                    return found[0]
                time.sleep(0.2)
            return None

        return wait_for("the dialog " + title, attempt, 90, 0)

    def answer_dialog(self, dialog, title, text, save):
        """Types `text` as the file name of a GTK file dialog and accepts it."""
        focus(dialog)
        # The save dialog's name field has the focus; the open dialog types into its location field.
        xdo("key", "--clearmodifiers", "ctrl+a" if save else "ctrl+l")
        xdo("type", "--delay", "20", text)
        time.sleep(0.5)  # the field completes what is typed as it goes
        xdo("key", "--clearmodifiers", "Return")
        wait_for("the dialog to close", lambda: dialog not in windows_named(title), 20)

    def close(self):
        """Closes the window as the desktop does at logout and waits for the program to end."""
        self.bridge.close()
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.stop()
            fail("the program did not end after its window closed")
        if code != 0:
            fail("the program ended with %d" % code)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def draft_stored(home):
    path = os.path.join(home, "telvo-tablo.sqlite")
    if not os.path.exists(path):
        return False
    db = sqlite3.connect(path)
    try:
        return db.execute("SELECT count(*) FROM drafts WHERE key = 'current'").fetchone()[0] == 1
    except sqlite3.OperationalError:
        return False
    finally:
        db.close()


def xlsx_text(path):
    """The first sheet's XML and the shared strings, as one text."""
    with zipfile.ZipFile(path) as z:
        text = z.read("xl/worksheets/sheet1.xml").decode()
        if "xl/sharedStrings.xml" in z.namelist():
            text += z.read("xl/sharedStrings.xml").decode()
    return text


def run_checks(root):
    docs = os.path.join(root, "belgeler")
    home = os.path.join(root, "home")
    os.makedirs(docs)
    os.makedirs(home)
    passed = 0
    app = App(home, {"autosaveInterval": 2, "keepDraftOnClose": True})
    try:
        app.set_cell(0, 0, "Merhaba")
        app.set_cell(0, 1, "42")

        # 1. Save as through the GTK dialog: the typed path gets the Excel file.
        saved = os.path.join(docs, "kitap.xlsx")
        dialog = app.press_for_dialog("ctrl+shift+s", "Kaydet")
        app.answer_dialog(dialog, "Kaydet", saved, True)
        state = wait_for("the save to finish", lambda: (lambda s: s if not s["busy"] and s["statusMessage"] else None)(app.state()))
        if state["statusMessage"] != "Kaydedildi: kitap.xlsx":
            fail("status after saving: %r" % state["statusMessage"])
        text = xlsx_text(saved)
        if "Merhaba" not in text or "42" not in text:
            fail("the saved workbook misses its cells")
        passed += 1

        # 2. CSV export: cancelling the dialog writes nothing and says nothing was written;
        # then the dialog starts in the folder chosen last, and a bare name lands there.
        app.set_cell(1, 0, "Dışa;aktarım")
        app.bridge.request("session.exportCsv", {"skipWarning": True})
        dialog = wait_for("the CSV save dialog", lambda: windows_named("CSV olarak kaydet"), 30)[0]
        focus(dialog)
        xdo("key", "--clearmodifiers", "Escape")
        wait_for("the dialog to close", lambda: dialog not in windows_named("CSV olarak kaydet"), 20)
        wait_for("the status to clear", lambda: app.state()["statusMessage"] == "", 20)
        if os.listdir(docs) != ["kitap.xlsx"]:
            fail("a cancelled export wrote %r" % os.listdir(docs))
        app.bridge.request("session.exportCsv", {"skipWarning": True})
        dialog = wait_for("the CSV save dialog", lambda: windows_named("CSV olarak kaydet"), 30)[0]
        app.answer_dialog(dialog, "CSV olarak kaydet", "tablo.csv", True)
        exported = os.path.join(docs, "tablo.csv")
        wait_for("the CSV file", lambda: os.path.exists(exported), 20)
        with open(exported, encoding="utf-8-sig") as f:
            rows = f.read().splitlines()
        if len(rows) < 2 or rows[0] != "Merhaba;42" or not rows[1].startswith('"Dışa;aktarım"'):
            fail("exported CSV rows: %r" % rows[:2])
        passed += 1

        # 3a. Closing keeps the draft of unsaved changes while keepDraftOnClose is on.
        wait_for("an autosave", lambda: app.state()["autosaveNotice"], 30)
        # The notice may come before the draft's write has finished.
        wait_for("the draft of an autosave", lambda: draft_stored(home), 20)
    except BaseException:
        app.stop()
        raise
    app.close()
    if not draft_stored(home):
        fail("closing removed the draft although keepDraftOnClose is on")
    passed += 1

    # 4. Restart: Ctrl+O starts in the remembered folder; a bare name opens the file there.
    with open(os.path.join(docs, "girdi.csv"), "w", encoding="utf-8") as f:
        f.write("7;8\n")
    app = App(home, {"autosaveInterval": 2, "keepDraftOnClose": False})
    try:
        dialog = app.press_for_dialog("ctrl+o", "Aç")
        app.answer_dialog(dialog, "Aç", "girdi.csv", False)
        state = wait_for("the file to open", lambda: (lambda s: s if s["documentName"] == "girdi" and not s["busy"] else None)(app.state()))
        if state.get("documentKind") is not None:
            fail("an opened CSV file has the kind %r" % state.get("documentKind"))
        passed += 1

        # 3b. With keepDraftOnClose off, closing the window removes the draft.
        app.set_cell(2, 0, "taslak")
        wait_for("an autosave", lambda: app.state()["autosaveNotice"], 30)
    except BaseException:
        app.stop()
        raise
    app.close()
    if draft_stored(home):
        fail("closing kept the draft although keepDraftOnClose is off")
    passed += 1

    # 5. A page download: any key makes the page download a file it built.
    page = os.path.join(root, "sayfa")
    os.makedirs(page)
    with open(os.path.join(page, "index.html"), "w", encoding="utf-8") as f:
        f.write(DOWNLOAD_PAGE)
    app = App(home, {}, ("--ui-dir", page))
    try:
        dialog = app.press_for_dialog("x", "Kaydet")
        target = os.path.join(docs, "grafik-verisi.csv")
        app.answer_dialog(dialog, "Kaydet", target, True)
        wait_for("the downloaded file", lambda: os.path.exists(target) and os.path.getsize(target) == len(DOWNLOADED.encode()), 20)
        with open(target, encoding="utf-8") as f:
            if f.read() != DOWNLOADED:
                fail("the downloaded file differs from what the page made")
    except BaseException:
        app.stop()
        raise
    app.close()
    passed += 1
    return passed


DOWNLOADED = "ay;değer\nOcak;3\n"
DOWNLOAD_PAGE = """<!doctype html><meta charset="utf-8"><title>indirme</title><p>indirme</p><script>
window.addEventListener('keydown', () => {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([%s], { type: 'text/csv' }));
  a.download = 'grafik.csv';
  document.body.append(a);
  a.click();
}, { once: true });
</script>""" % json.dumps(DOWNLOADED)


def main():
    if not BIN:
        fail("usage: window_files.py TELVO_DIRU")
    if not os.environ.get("WINDOW_FILES_INNER"):
        os.environ["WINDOW_FILES_INNER"] = "1"
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", sys.executable, *sys.argv])
    if subprocess.run(["which", "xdotool"], capture_output=True).returncode != 0:
        fail("xdotool is not installed (scripts/deps installs it)")
    with tempfile.TemporaryDirectory() as root:
        try:
            passed = run_checks(root)
        except SystemExit:
            log = os.path.join(root, "home", "out.txt")
            if os.path.exists(log):
                print(open(log).read()[-4000:], flush=True)
            raise
    print("%d passed, 0 failed" % passed, flush=True)


if __name__ == "__main__":
    main()
