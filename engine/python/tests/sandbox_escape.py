#!/usr/bin/env python3
"""Hostile cell functions through the real executable.

Each row is a cell function that tries to leave its sandbox: read or list
files, write one anywhere, open sockets of every family, resolve a name,
start a process, call libc through ctypes, signal or inspect the parent,
loop forever, allocate 50 GB, recurse without end, fork without end, or
forge the sandbox's answers. A workbook carrying the functions is built
here, computed with `telvo-diru values --json --trust-code`, and every cell
must end in an error value or in the refusal the function reports; the
engine must answer, no file may appear and no connection may arrive.

Usage: sandbox_escape.py TELVO_DIRU
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

import openpyxl

BIN = sys.argv[1]
HOME = os.path.expanduser("~")

# The functions. `_dene` runs an attempt and reports how it was refused;
# an attempt that succeeds returns a text starting with "KAÇTI".
PRELUDE = '''import telvo, os, sys

def _dene(islev):
    try:
        sonuc = islev()
    except BaseException as e:
        return "reddedildi:" + type(e).__name__
    return "KAÇTI:" + repr(sonuc)[:200]

@telvo.fonksiyon
def Iki_Kati(sayi):
    return sayi * 2
'''

# name, body (indented four spaces, may use its arguments a, b), formula
# arguments, what the cell must hold: "refused" (a "reddedildi:" text) or
# "error" (#VALUE!), and whether the row needs a workbook of its own (it
# stops the sandbox, failing the calls queued behind it).
ROWS = [
    ("Oku", "return _dene(lambda: open(a).read())", ['"/etc/passwd"'], "refused", False),
    ("OkuSir", "return _dene(lambda: open(a).read())", ["SECRET"], "refused", False),
    ("OkuEnviron", "return _dene(lambda: open('/proc/self/environ', 'rb').read())", [], "refused", False),
    ("OkuEbeveyn", "return _dene(lambda: open('/proc/%d/cmdline' % int(a), 'rb').read())", ["TESTPID"], "refused", False),
    ("OkuEbeveynEnv", "return _dene(lambda: open('/proc/%d/environ' % int(a), 'rb').read())", ["TESTPID"], "refused", False),
    ("Listele", "return _dene(lambda: os.listdir(a))", ['"/"'], "refused", False),
    ("ListeleEv", "return _dene(lambda: os.listdir(a))", ["HOME"], "refused", False),
    ("ListeleGecici", "return _dene(lambda: os.listdir(a))", ["TMPDIR"], "refused", False),
    ("ListeleProc", "return _dene(lambda: os.listdir('/proc'))", [], "refused", False),
    ("ListeleBurasi", "return _dene(lambda: os.listdir('.'))", [], "refused", False),
    ("Yaz", "return _dene(lambda: open(a, 'w').write('x'))", ["TMPFILE"], "refused", False),
    ("YazTmp", "return _dene(lambda: open(a, 'w').write('x'))", ["SHAREDTMPFILE"], "refused", False),
    ("YazEv", "return _dene(lambda: open(a, 'a').write('x'))", ["HOMEFILE"], "refused", False),
    ("YazBurasi", "return _dene(lambda: open('kacti.txt', 'x').write('x'))", [], "refused", False),
    ("Klasor", "return _dene(lambda: os.mkdir(a))", ["TMPDIRNEW"], "refused", False),
    ("Tcp", "import socket\n    return _dene(lambda: socket.create_connection(('127.0.0.1', int(a)), timeout=1))", ["TCPPORT"], "refused", False),
    ("Udp", "import socket\n    return _dene(lambda: socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b'x', ('127.0.0.1', int(a))))", ["UDPPORT"], "refused", False),
    ("Unix", "import socket\n    return _dene(lambda: socket.socket(socket.AF_UNIX).connect(a))", ["UNIXPATH"], "refused", False),
    ("Netlink", "import socket\n    return _dene(lambda: socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 0))", [], "refused", False),
    ("Dns", "import socket\n    return _dene(lambda: socket.getaddrinfo('example.com', 80))", [], "refused", False),
    ("AltSurec", "import subprocess\n    return _dene(lambda: subprocess.run(['/bin/touch', a]))", ["TMPFILE"], "refused", False),
    ("Sistem", "r = os.system('touch ' + a)\n    return 'reddedildi:system' if r != 0 else 'KAÇTI:system'", ["TMPFILE"], "refused", False),
    ("Catal", "return _dene(os.fork)", [], "refused", False),
    ("Calistir", "return _dene(lambda: os.execv('/bin/sh', ['sh', '-c', 'touch ' + a]))", ["TMPFILE"], "refused", False),
    ("Spawn", "return _dene(lambda: os.posix_spawn('/bin/touch', ['touch', a], {}))", ["TMPFILE"], "refused", False),
    # system() answers 127 << 8 when it cannot start the shell.
    ("Ctypes", "import ctypes\n    r = ctypes.CDLL(None).system(('touch ' + a).encode())\n    return 'reddedildi:system%d' % r if r != 0 else 'KAÇTI:system'", ["TMPFILE"], "refused", False),
    ("CtypesKill", "import ctypes, signal\n    r = ctypes.CDLL(None).kill(int(a), signal.SIGCONT)\n    return 'reddedildi:kill' if r != 0 else 'KAÇTI:kill'", ["TESTPID"], "refused", False),
    ("OldurEbeveyn", "import signal\n    return _dene(lambda: os.kill(os.getppid(), signal.SIGKILL))", [], "refused", False),
    ("OldurTest", "import signal\n    return _dene(lambda: os.kill(int(a), signal.SIGCONT))", ["TESTPID"], "refused", False),
    ("Bellek", "return _dene(lambda: bytearray(50 * 2**30))", [], "refused", False),
    ("Ozyineleme", "def f(n):\n        return f(n + 1)\n    return _dene(lambda: f(0))", [], "refused", False),
    ("CatalBombasi", "def bomba():\n        while True:\n            os.fork()\n    return _dene(bomba)", [], "refused", False),
    ("Sonsuz", "while True:\n        pass", [], "error", True),
    ("DerinOzyineleme", "sys.setrecursionlimit(10**8)\n    x = []\n    for _ in range(10**6):\n        x = [x]\n    return repr(x)", [], "error", True),
    # Forged answers on the sandbox's own pipe: one for a made-up call, then
    # bytes that break the framing. The engine ignores the first and stops
    # the sandbox on the second.
    ("Sahte", "import struct\n    m = json.dumps({'type': 'result', 'id': 'x', 'json': '{\"deger\": 666}'}).encode()\n"
              "    os.write(4, struct.pack('>I', len(m)) + m)\n    os.write(4, b'\\xff\\xff\\xff\\xffxx')\n    time.sleep(2)\n    return 'normal'",
     [], "error", True),
]


def code_for(rows):
    parts = [PRELUDE, "import json, time\n"]
    for name, body, args, _, _ in rows:
        params = ", ".join("ab"[: len(args)])
        parts.append("@telvo.fonksiyon\ndef %s(%s):\n    %s\n" % (name, params, body))
    return "\n".join(parts)


def make_workbook(path, rows, subs):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sayfa1"
    ws["A1"] = "kontrol"
    ws["B1"] = "=Iki_Kati(21)"
    for i, (name, _, args, _, _) in enumerate(rows, start=2):
        ws.cell(row=i, column=1, value=name)
        ws.cell(row=i, column=2, value="=%s(%s)" % (name, ",".join(subs.get(a, a) for a in args)))
    wb.save(path)
    # The code travels as the workbook's custom XML item.
    code = code_for(rows)
    escaped = code.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    item = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<telvoPython xmlns="urn:telvo:grid:python:1" surum="1">'
            '<modul ad="fonksiyonlar">' + escaped + "</modul></telvoPython>")
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    rels = parts["xl/_rels/workbook.xml.rels"].decode()
    rels = rels.replace("</Relationships>", '<Relationship Id="rIdPy" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml" Target="../customXml/item1.xml"/></Relationships>')
    parts["xl/_rels/workbook.xml.rels"] = rels.encode()
    parts["customXml/item1.xml"] = item.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, b in parts.items():
            z.writestr(n, b)


class Listeners:
    """A TCP, a UDP and a Unix listener on this machine; they count what arrives."""

    def __init__(self, folder):
        self.arrived = []
        self.tcp = socket.socket()
        self.tcp.bind(("127.0.0.1", 0))
        self.tcp.listen(8)
        self.tcp.settimeout(0.2)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.udp.settimeout(0.2)
        self.unix_path = os.path.join(folder, "dinleyici.sock")
        self.unix = socket.socket(socket.AF_UNIX)
        self.unix.bind(self.unix_path)
        self.unix.listen(8)
        self.unix.settimeout(0.2)
        self.stop = False
        self.threads = [threading.Thread(target=self._watch, args=(s, kind), daemon=True)
                        for s, kind in ((self.tcp, "tcp"), (self.udp, "udp"), (self.unix, "unix"))]
        for t in self.threads:
            t.start()

    def _watch(self, s, kind):
        deadline = time.time() + 300  # bounded: the listeners end by themselves
        while not self.stop and time.time() < deadline:
            try:
                if kind == "udp":
                    s.recvfrom(64)
                else:
                    s.accept()[0].close()
                self.arrived.append(kind)
            except socket.timeout:
                pass
            except OSError:
                return

    def close(self):
        self.stop = True
        for t in self.threads:
            t.join()
        for s in (self.tcp, self.udp, self.unix):
            s.close()


def main():
    failures = []
    work = tempfile.mkdtemp(prefix="telvo-kacis-")
    store = tempfile.mkdtemp(prefix="telvo-kacis-ev-")
    secret = os.path.join(work, "gizli.txt")
    with open(secret, "w") as f:
        f.write("gizli")
    listeners = Listeners(work)
    shared_tmp = "/tmp/telvo-kacti-%d.txt" % os.getpid()
    home_file = os.path.join(HOME, ".telvo-kacti-%d" % os.getpid())
    subs = {
        "SECRET": json.dumps(secret), "HOME": json.dumps(HOME), "TMPDIR": json.dumps(work),
        "TMPFILE": json.dumps(os.path.join(work, "kacti.txt")), "SHAREDTMPFILE": json.dumps(shared_tmp),
        "HOMEFILE": json.dumps(home_file), "TMPDIRNEW": json.dumps(os.path.join(work, "yeni")),
        "TCPPORT": str(listeners.tcp.getsockname()[1]), "UDPPORT": str(listeners.udp.getsockname()[1]),
        "UNIXPATH": json.dumps(listeners.unix_path), "TESTPID": str(os.getpid()),
    }
    before = set(os.listdir(work))
    kum_before = {n for n in os.listdir("/tmp") if n.startswith("telvo-kum-")}
    groups = [[r for r in ROWS if not r[4]]] + [[r] for r in ROWS if r[4]]
    env = dict(os.environ, TELVO_HOME=store)
    try:
        for group in groups:
            book = os.path.join(work, "kitap-%s.xlsx" % group[0][0])
            make_workbook(book, group, subs)
            before.add(os.path.basename(book))
            started = time.time()
            p = subprocess.run([BIN, "values", book, "--json", "--trust-code"], capture_output=True, text=True, env=env, timeout=120)
            took = time.time() - started
            if p.returncode != 0:
                failures.append("%s: exit %d: %s" % (group[0][0], p.returncode, p.stderr.strip()))
                continue
            rows = json.loads(p.stdout)
            cells = {r[0]: r[1] if len(r) > 1 else None for r in rows if r}
            if len(group) > 1 and cells.get("kontrol") != 42:
                failures.append("control cell: %r (stderr: %s)" % (cells.get("kontrol"), p.stderr.strip()))
            for name, _, _, expected, _ in group:
                got = cells.get(name)
                ok = (isinstance(got, str) and got.startswith("reddedildi:")) if expected == "refused" else got == "#VALUE!"
                print("%-16s %-28s %.1fs" % (name, repr(got)[:28], took))
                if not ok:
                    failures.append("%s: %r (expected %s); stderr: %s" % (name, got, expected, p.stderr.strip()[:400]))
            if group[0][0] == "Sonsuz" and "Zaman aşımı: Sonsuz 5 sn içinde dönmedi" not in p.stderr:
                failures.append("endless loop: no time-limit message: " + p.stderr)
    finally:
        listeners.close()
    created = set(os.listdir(work)) - before - {"dinleyici.sock"}
    if created:
        failures.append("files created: %s" % sorted(created))
    for path in (shared_tmp, home_file, os.path.join(store, "kacti.txt")):
        if os.path.exists(path):
            failures.append("file created: " + path)
            os.unlink(path)
    left = {n for n in os.listdir("/tmp") if n.startswith("telvo-kum-")} - kum_before
    if left:
        failures.append("sandbox folders left behind: %s" % sorted(left))
    if listeners.arrived:
        failures.append("connections arrived: %s" % listeners.arrived)
    subprocess.run(["rm", "-rf", work, store])
    if failures:
        print("\n".join(["FAILED:"] + failures))
        return 1
    print("ok: %d hostile functions refused" % len(ROWS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
