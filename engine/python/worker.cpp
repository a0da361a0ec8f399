// The child side of the script worker. Single-threaded: it reads a `run`,
// executes the script, and while the script waits for a grid call it reads
// its pipe until the matching `grid-reply` arrives.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/worker.hpp"

#include "python/framing.hpp"
#include "python/texts.hpp"
#include "python/traceback.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace telvo::python {

namespace {

namespace json = boost::json;

// Held for a whole frame so writes from pyOut and pyGrid never interleave the bytes of two frames
// on the out pipe.
std::mutex writeMutex;
// Keeps bytes across receive calls, so a read that yields more than one message leaves the rest
// for the next call.
FrameReader reader;
// Starts at 1; each grid call takes the next value and waits for a reply carrying the same callId.
std::atomic<std::uint64_t> nextCallId = 1;
// Stays at the defaults until loadRuntime replaces it with the bootstrap's list.
std::vector<std::string> hiddenPrefixes = defaultHiddenPrefixes();
// Set only after a fully successful load, so a failed load is attempted again on the next run
// message.
bool runtimeLoaded = false;
PyObject* runFunction = nullptr;  // the bootstrap's _calistir
PyObject* finishOutput = nullptr;  // flushes a partial output line

// Loops over partial writes and retries on EINTR. Any other failure or a zero-byte write ends the
// worker with status 0, because SIGPIPE is ignored and a closed pipe shows up here as an error.
void writeFrame(const std::string& bytes) {
  std::lock_guard lock(writeMutex);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(kWorkerOutFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);  // the engine is gone
    done += static_cast<std::size_t>(n);
  }
}

// No size check here, unlike pyOut and pyGrid, which raise a Python error instead of sending an
// oversized frame.
void send(const json::object& message) { writeFrame(frame(message)); }

/// Sets a Python exception and returns false when `framed` exceeds what the engine reads.
bool checkFrameSize(const std::string& framed) {
  // Checked before anything is written, so a refused message leaves the pipe untouched and the
  // script sees a ValueError.
  if (fitsFrame(framed)) return true;
  PyErr_SetString(PyExc_ValueError, std::string(texts::kMessageTooLarge).c_str());
  return false;
}

/// Blocks for the next message; exits the process when the engine closed the pipe.
json::object receive() {
  // Already-buffered complete messages are returned before reading more. A reader that can no
  // longer parse its input ends the process with status 3, and end of file or a read error ends it
  // with status 0.
  for (;;) {
    if (auto m = reader.next()) return std::move(*m);
    if (reader.broken()) _exit(3);
    char buf[65536];
    const ssize_t n = ::read(kWorkerInFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);
    reader.append(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

// --- the _telvo_worker module ------------------------------------------------------

PyObject* pyOut(PyObject*, PyObject* args) {
  const char* text = nullptr;
  Py_ssize_t size = 0;
  // "s#" accepts a str and yields its UTF-8 bytes and length; a non-str argument returns null with
  // the Python TypeError set.
  if (!PyArg_ParseTuple(args, "s#", &text, &size)) return nullptr;
  const std::string framed = frame({{"type", "out"}, {"text", std::string_view(text, static_cast<std::size_t>(size))}});
  if (!checkFrameSize(framed)) return nullptr;
  writeFrame(framed);
  Py_RETURN_NONE;
}

std::mutex gridMutex;  // a script's grid calls are strictly one after another

// Sends a grid request and blocks until its reply, returning the reply's "json" field as a str.
// Any message read meanwhile that is not the matching grid-reply is discarded.
PyObject* pyGrid(PyObject*, PyObject* args) {
  const char* method = nullptr;
  const char* payload = nullptr;
  Py_ssize_t methodSize = 0, payloadSize = 0;
  if (!PyArg_ParseTuple(args, "s#s#", &method, &methodSize, &payload, &payloadSize)) return nullptr;
  std::string reply;
  // The id is taken before the size check, so a refused request still consumes a number.
  const std::uint64_t id = nextCallId++;
  const std::string request = frame({{"type", "grid"},
                                     {"callId", id},
                                     {"method", std::string_view(method, static_cast<std::size_t>(methodSize))},
                                     {"payload", std::string_view(payload, static_cast<std::size_t>(payloadSize))}});
  // Checked while the GIL is still held, because PyErr_SetString needs it.
  if (!checkFrameSize(request)) return nullptr;
  // The GIL is released for the blocking write and read loop and is reacquired before the Python
  // string is built.
  Py_BEGIN_ALLOW_THREADS
  {
    std::lock_guard lock(gridMutex);
    writeFrame(request);
    for (;;) {
      json::object m = receive();
      const auto* type = m.if_contains("type");
      const auto* callId = m.if_contains("callId");
      const auto* text = m.if_contains("json");
      // A callId may arrive parsed as either int64 or uint64 depending on its JSON form, so both
      // are compared against id.
      if (type && type->is_string() && type->get_string() == "grid-reply" && callId &&
          ((callId->is_int64() && static_cast<std::uint64_t>(callId->get_int64()) == id) || (callId->is_uint64() && callId->get_uint64() == id)) && text && text->is_string()) {
        reply = std::string(text->get_string());
        break;
      }
    }
  }
  Py_END_ALLOW_THREADS
  return PyUnicode_FromStringAndSize(reply.data(), static_cast<Py_ssize_t>(reply.size()));
}

// Serves the module text to the bootstrap's loader, whose get_data encodes it as UTF-8 source.
PyObject* pyModuleText(PyObject*, PyObject*) {
  const auto text = moduleText();
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The all-null entry is the terminator CPython expects at the end of a method table.
PyMethodDef kMethods[] = {
    {"out", pyOut, METH_VARARGS, "Bir çıktı parçasını motora gönderir."},
    {"grid", pyGrid, METH_VARARGS, "Bir tablo çağrısı yapar ve yanıtı bekler."},
    {"module_text", pyModuleText, METH_NOARGS, "telvo modülünün metni."},
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 tells CPython the module keeps its state in C globals, which matches the
// file-scope variables above.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_telvo_worker", nullptr, -1, kMethods, nullptr, nullptr, nullptr, nullptr};

// Registered through PyImport_AppendInittab before the interpreter starts, so "import
// _telvo_worker" in the bootstrap finds it as a built-in.
PyObject* initModule() { return PyModule_Create(&kModule); }

// Runs inside the interpreter once it is loaded. Compiled under /telvo/ so
// that its frames never reach the user's traceback.
constexpr const char* kBootstrap = R"PY(
import ast, asyncio, builtins, importlib.abc, importlib.util, inspect, io, linecache, sys, sysconfig, traceback, types
import _telvo_worker

_MODUL_YOLU = "/telvo/telvo/__init__.py"

class _TelvoYukleyici(importlib.abc.SourceLoader):
    def get_filename(self, fullname):
        return _MODUL_YOLU
    def get_data(self, path):
        return _telvo_worker.module_text().encode("utf-8")
    def path_stats(self, path):
        raise OSError("bellekte")

class _TelvoBulucu(importlib.abc.MetaPathFinder):
    def find_spec(self, fullname, path=None, target=None):
        if fullname != "telvo":
            return None
        return importlib.util.spec_from_loader("telvo", _TelvoYukleyici(), origin=_MODUL_YOLU, is_package=True)

sys.meta_path.insert(0, _TelvoBulucu())
sys.path.insert(0, "/telvo")
sys.dont_write_bytecode = True

class _Cikti(io.TextIOBase):
    """Standart çıktı ve hata: tamamlanan satırlar toplu olarak motora gider."""
    def __init__(self):
        self._tampon = ""
    @property
    def encoding(self):
        return "utf-8"
    def writable(self):
        return True
    def isatty(self):
        return False
    def write(self, s):
        if not isinstance(s, str):
            raise TypeError("write() argument must be str, not " + type(s).__name__)
        self._tampon += s
        if "\n" in self._tampon:
            satirlar, _, self._tampon = self._tampon.rpartition("\n")
            _telvo_worker.out(satirlar)
        return len(s)
    def bitir(self):
        if self._tampon:
            metin, self._tampon = self._tampon, ""
            _telvo_worker.out(metin)

_cikti = _Cikti()
sys.stdout = sys.stderr = _cikti

import telvo
telvo._baglan(_telvo_worker.grid)

_gizli = ["/lib/", "/telvo/"]
for _anahtar in ("stdlib", "platstdlib"):
    _yol = sysconfig.get_paths().get(_anahtar)
    if _yol and _yol.rstrip("/") + "/" not in _gizli:
        _gizli.append(_yol.rstrip("/") + "/")

def _calistir(kod):
    g = {"__name__": "__main__", "__builtins__": builtins}
    # The script's lines for its traceback.
    linecache.cache["<exec>"] = (len(kod), None, kod.splitlines(True), "<exec>")
    try:
        derlenmis = compile(kod, "<exec>", "exec", flags=ast.PyCF_ALLOW_TOP_LEVEL_AWAIT, dont_inherit=True)
        if derlenmis.co_flags & inspect.CO_COROUTINE:
            asyncio.run(types.FunctionType(derlenmis, g)())
        else:
            exec(derlenmis, g)
        return None
    except BaseException as e:
        return "".join(traceback.format_exception(e))
    finally:
        _cikti.bitir()
        g.clear()
)PY";

/// The message of the pending Python exception (clears it).
std::string pythonError() {
  // PyErr_Fetch hands over ownership of all three objects and clears the error indicator, hence
  // the decrefs at the end.
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return std::string(texts::kUnknown);
  // Normalising turns a lazily raised exception into an instance, so PyObject_Str gives its
  // message. A ValueError("x") yields "ValueError: x".
  PyErr_NormalizeException(&type, &value, &tb);
  std::string text(texts::kUnknown);
  if (PyObject* s = value ? PyObject_Str(value) : nullptr) {
    if (const char* u = PyUnicode_AsUTF8(s)) text = std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name) + ": " + u;
    Py_DECREF(s);
  }
  // Clears any error raised by PyObject_Str or PyUnicode_AsUTF8 themselves, in which case kUnknown
  // is returned.
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return text;
}

// Returns the failure text, or no value when the runtime is ready.
std::optional<std::string> loadRuntime() {
  // A later attempt after a failed bootstrap finds the interpreter already initialised and only
  // runs the bootstrap again.
  if (!Py_IsInitialized()) {
    // Must come before initialisation; built-in module tables cannot be extended afterwards.
    PyImport_AppendInittab("_telvo_worker", initModule);
    PyPreConfig pre;
    // The isolated configuration makes CPython ignore its environment variables and user site
    // directory.
    PyPreConfig_InitIsolatedConfig(&pre);
    pre.utf8_mode = 1;
    PyStatus status = Py_PreInitialize(&pre);
    if (PyStatus_Exception(status)) return std::string(status.err_msg ? status.err_msg : texts::kUnknown.data());
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;  // the standard library only, no further packages
    config.write_bytecode = 0;
    // Leaves signal handling to the process, which keeps SIGPIPE ignored as set in
    // runWorkerProcess.
    config.install_signal_handlers = 0;
    status = PyConfig_SetBytesString(&config, &config.home, TELVO_PYTHON_HOME);
    if (!PyStatus_Exception(status)) status = PyConfig_SetBytesString(&config, &config.program_name, "telvo-python");
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) return std::string(status.err_msg ? status.err_msg : texts::kUnknown.data());
  }
  // The bootstrap is compiled under a /telvo/ name, so its frames match a hidden prefix and are
  // removed by cleanTraceback.
  PyObject* code = Py_CompileString(kBootstrap, "/telvo/_baslat.py", Py_file_input);
  if (!code) return pythonError();
  PyObject* main = PyImport_AddModule("__main__");  // borrowed
  // A fresh globals dict rather than __main__'s, so the bootstrap's helper names stay out of the
  // namespace scripts see; each script also gets its own dict in _calistir.
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* result = PyEval_EvalCode(code, globals, globals);
  Py_DECREF(code);
  (void)main;
  if (!result) {
    std::string e = pythonError();
    Py_DECREF(globals);
    return e;
  }
  Py_DECREF(result);
  // PyDict_GetItemString returns a borrowed reference; the Py_XINCREF below keeps the function
  // alive after globals is released.
  runFunction = PyDict_GetItemString(globals, "_calistir");
  PyObject* out = PyDict_GetItemString(globals, "_cikti");
  finishOutput = out ? PyObject_GetAttrString(out, "bitir") : nullptr;
  Py_XINCREF(runFunction);
  // The list comes from the bootstrap's _gizli: "/lib/" and "/telvo/" plus the interpreter's
  // stdlib and platstdlib paths, each ending in a slash.
  hiddenPrefixes.clear();
  if (PyObject* hidden = PyDict_GetItemString(globals, "_gizli"); hidden && PyList_Check(hidden)) {
    for (Py_ssize_t i = 0; i < PyList_Size(hidden); ++i) {
      if (const char* p = PyUnicode_AsUTF8(PyList_GetItem(hidden, i))) hiddenPrefixes.emplace_back(p);
    }
  }
  Py_DECREF(globals);
  if (!runFunction || !finishOutput) return std::string(texts::kUnknown);
  runtimeLoaded = true;
  return std::nullopt;
}

// Executes one script and always answers with a single "done" message carrying the same id.
// "ready" is sent once, after the first successful load and before that run's "done".
void runScript(std::int64_t id, std::string_view code) {
  if (!runtimeLoaded) {
    if (auto failure = loadRuntime()) {
      // A load failure answers this run only; runtimeLoaded stays false, so the next run tries
      // again.
      send({{"type", "done"}, {"id", id}, {"ok", false}, {"error", std::string(texts::kLoadFailed) + *failure}});
      return;
    }
    send({{"type", "ready"}});
  }
  const auto start = std::chrono::steady_clock::now();
  PyObject* result = PyObject_CallFunction(runFunction, "s#", code.data(), static_cast<Py_ssize_t>(code.size()));
  // Wall time of the call in milliseconds, rounded to the nearest whole number; 12.6 ms is
  // reported as 13.
  const auto ms = std::llround(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  json::object done{{"type", "done"}, {"id", id}, {"ms", ms}};
  if (!result) {
    // Only a failure of the runner itself lands here; the script's own
    // exceptions come back as text.
    done["ok"] = false;
    done["error"] = pythonError();
  } else if (result == Py_None) {
    done["ok"] = true;
  } else {
    const char* text = PyUnicode_AsUTF8(result);
    done["ok"] = false;
    // The script's error is sent after hidden frames are removed and its own frames are renamed.
    done["error"] = cleanTraceback(text ? text : texts::kUnknown, hiddenPrefixes);
  }
  Py_XDECREF(result);
  send(done);
}

}  // namespace

// Serves run messages one at a time, forever; the process ends only through the _exit calls in
// receive and writeFrame.
int runWorkerProcess() {
  ::prctl(PR_SET_NAME, "telvo-python", 0, 0, 0);
  // The worker never outlives the engine.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // If the engine already exited before the death signal was armed, the worker has been reparented
  // and the parent id reads 1, so it stops at once.
  if (::getppid() == 1) return 0;
  // Without this, writing to a closed pipe would kill the process by signal instead of taking
  // writeFrame's exit path.
  std::signal(SIGPIPE, SIG_IGN);
  for (;;) {
    json::object m = receive();
    const auto* type = m.if_contains("type");
    if (!type || !type->is_string() || type->get_string() != "run") continue;  // stray replies of a stopped call
    const auto* id = m.if_contains("id");
    const auto* code = m.if_contains("code");
    // A run whose id is not an int64 or whose code is not a string is ignored without any reply.
    if (!id || !id->is_int64() || !code || !code->is_string()) continue;
    runScript(id->get_int64(), code->get_string());
  }
}

}  // namespace telvo::python
