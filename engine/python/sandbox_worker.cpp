// The child side of a cell-function sandbox. Single-threaded: it reads one
// message, answers it, and reads the next.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/sandbox_worker.hpp"

#include "python/child_process.hpp"
#include "python/framing.hpp"
#include "python/lockdown.hpp"
#include "python/texts.hpp"
#include "python/worker.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace telvo::python {

namespace {

namespace json = boost::json;

// Bytes from the engine build up here across reads, so a message split over several reads is only
// handed out once it is whole.
FrameReader reader;
// Owned references to the bootstrap's _yukle and _cagir, set by startRuntime. load() and call()
// run only after ready is set, which needs both of these to be non-null.
PyObject* loadFunction = nullptr;  // telvo._fonksiyon_yukle
PyObject* callFunction = nullptr;  // telvo._fonksiyon_cagir
// Set once init succeeds. Until then the main loop ignores every message other than init, and
// afterwards it ignores any further init.
bool ready = false;

// Loops because write may take only part of the frame, and retries when interrupted. A zero-length
// or failed write ends the process with status 0. Since SIGPIPE is ignored, a closed pipe shows up
// here as such a failed write.
void send(const json::object& message) {
  const std::string bytes = frame(message);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(kChildOutFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);  // the engine is gone
    done += static_cast<std::size_t>(n);
  }
}

// Reads at most 64 KiB per read and returns as soon as one full message is buffered. A framing
// error exits with status 3, end of input or a read error exits with 0, and EINTR retries the
// read.
json::object receive() {
  for (;;) {
    if (auto m = reader.next()) return std::move(*m);
    if (reader.broken()) _exit(3);
    char buf[65536];
    const ssize_t n = ::read(kChildInFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);
    reader.append(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

// A progress note for the engine, sent before the runtime, module and lockdown steps so a slow
// start shows where it is.
void stage(std::string_view text) { send({{"type", "stage"}, {"stage", text}}); }

// Turns the pending Python exception into "TypeName: message", for example "ValueError: …", or
// texts::kUnknown when there is no exception or no text. It always clears the error indicator and
// releases the fetched references, so later API calls start clean.
std::string pythonError() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  std::string text(texts::kUnknown);
  if (type) {
    PyErr_NormalizeException(&type, &value, &tb);
    if (PyObject* s = value ? PyObject_Str(value) : nullptr) {
      if (const char* u = PyUnicode_AsUTF8(s)) text = std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name) + ": " + u;
      Py_DECREF(s);
    }
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return text;
}

// Backs _telvo_kum.module_text. The bootstrap's loader returns this text as the telvo package's
// source, so that package comes from memory rather than from a file.
PyObject* pyModuleText(PyObject*, PyObject*) {
  const auto text = moduleText();
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyMethodDef kMethods[] = {
    {"module_text", pyModuleText, METH_NOARGS, "telvo modülünün metni."},
    {nullptr, nullptr, 0, nullptr},
};
// The built-in module is registered through PyImport_AppendInittab before initialisation. An
// m_size of -1 means it keeps no per-module state.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_telvo_kum", nullptr, -1, kMethods, nullptr, nullptr, nullptr, nullptr};
PyObject* initModule() { return PyModule_Create(&kModule); }

// Runs before the lockdown. Modules cell functions commonly use are
// imported here, while their shared libraries can still be read.
constexpr const char* kBootstrap = R"PY(
import importlib.abc, importlib.util, io, os, sys
import _telvo_kum

_MODUL_YOLU = "/telvo/telvo/__init__.py"

class _TelvoYukleyici(importlib.abc.SourceLoader):
    def get_filename(self, fullname):
        return _MODUL_YOLU
    def get_data(self, path):
        return _telvo_kum.module_text().encode("utf-8")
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

class _Hic(io.TextIOBase):
    """print() bir hücre fonksiyonunda hiçbir yere gitmez."""
    @property
    def encoding(self):
        return "utf-8"
    def writable(self):
        return True
    def write(self, s):
        return len(s)

sys.stdout = sys.stderr = _Hic()
sys.stdin = None

import telvo

def _tablo_yasak(method, payload):
    raise telvo.TelvoHatasi("yasak", "Hücre fonksiyonu tabloya erişemez; değerleri argüman olarak alın")

telvo._baglan(_tablo_yasak)

import bisect, calendar, cmath, collections, datetime, decimal, fractions, functools, heapq, itertools, json, math
import operator, random, re, statistics, string, textwrap, time, unicodedata
time.localtime()

_okunur = []
for _yol in sys.path:
    if os.path.isdir(_yol):
        _okunur.append(os.path.realpath(_yol))
_yukle = telvo._fonksiyon_yukle
_cagir = telvo._fonksiyon_cagir
)PY";

// Starts CPython in isolated, UTF-8 mode without site import, bytecode writing or signal handlers,
// then runs the bootstrap in a fresh globals dict. On success it fills readable with the real
// paths of existing sys.path directories and returns nothing; otherwise it returns the error text.
// It has to run before the lockdown, because the bootstrap imports modules from disk.
std::optional<std::string> startRuntime(std::vector<std::string>& readable) {
  PyImport_AppendInittab("_telvo_kum", initModule);
  PyPreConfig pre;
  PyPreConfig_InitIsolatedConfig(&pre);
  pre.utf8_mode = 1;
  PyStatus status = Py_PreInitialize(&pre);
  if (PyStatus_Exception(status)) return std::string(status.err_msg ? status.err_msg : texts::kUnknown.data());
  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.site_import = 0;
  config.write_bytecode = 0;
  config.install_signal_handlers = 0;
  config.user_site_directory = 0;
  // Each step runs only if the previous one succeeded, so the first failing status is the one
  // reported.
  status = PyConfig_SetBytesString(&config, &config.home, TELVO_PYTHON_HOME);
  if (!PyStatus_Exception(status)) status = PyConfig_SetBytesString(&config, &config.program_name, "telvo-hucre-fonksiyonlari");
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  // Frees the strings set above whether or not initialisation succeeded.
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) return std::string(status.err_msg ? status.err_msg : texts::kUnknown.data());
  stage(texts::kSandboxStageModule);
  PyObject* code = Py_CompileString(kBootstrap, "/telvo/_kum.py", Py_file_input);
  if (!code) return pythonError();
  PyObject* globals = PyDict_New();
  // Gives the bootstrap access to builtins, including import.
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* result = PyEval_EvalCode(code, globals, globals);
  Py_DECREF(code);
  if (!result) {
    std::string e = pythonError();
    Py_DECREF(globals);
    return e;
  }
  Py_DECREF(result);
  // These are borrowed from globals, which is released below. The increments keep both functions
  // alive for every later load and call.
  loadFunction = PyDict_GetItemString(globals, "_yukle");
  callFunction = PyDict_GetItemString(globals, "_cagir");
  Py_XINCREF(loadFunction);
  Py_XINCREF(callFunction);
  // Items that don't convert to UTF-8 text are skipped.
  if (PyObject* list = PyDict_GetItemString(globals, "_okunur"); list && PyList_Check(list)) {
    for (Py_ssize_t i = 0; i < PyList_Size(list); ++i) {
      if (const char* p = PyUnicode_AsUTF8(PyList_GetItem(list, i))) readable.emplace_back(p);
    }
  }
  Py_DECREF(globals);
  // If either name is missing, the failure text goes back to init, which then answers "failed".
  if (!loadFunction || !callFunction) return std::string(texts::kUnknown);
  return std::nullopt;
}

json::array toArray(const std::vector<std::string>& items) {
  json::array a;
  for (const auto& i : items) a.emplace_back(i);
  return a;
}

// Only a positive integer memoryBytes in the init message overrides the default limits. Limits
// apply before Python starts, so start-up is already bounded. Files are restricted only after the
// bootstrap has imported what it needs. If start-up fails, the engine gets "failed" and ready
// stays false.
void init(const json::object& m, lockdown::Report& report) {
  lockdown::Limits limits;
  if (const auto* l = m.if_contains("limits"); l && l->is_object()) {
    if (const auto* mem = l->get_object().if_contains("memoryBytes"); mem && mem->is_int64() && mem->get_int64() > 0) {
      limits.memoryBytes = static_cast<std::uint64_t>(mem->get_int64());
    }
  }
  lockdown::applyLimits(limits, report);
  stage(texts::kSandboxStageRuntime);
  std::vector<std::string> readable;
  if (auto failure = startRuntime(readable)) {
    send({{"type", "failed"}, {"error", *failure}});
    return;
  }
  stage(texts::kSandboxStageLockdown);
  lockdown::enterEmptyDirectory(report);
  lockdown::restrictFiles(readable, report);
  lockdown::installSyscallFilter(report);
  ready = true;
  // Reports the isolation layers that took effect and those that fell back, as gathered in report
  // since isolateProcess.
  send({{"type", "ready"}, {"layers", toArray(report.active)}, {"fallback", toArray(report.fallback)}});
}

/// The text a Python function returned, or the failure's message.
std::optional<std::string> callText(PyObject* fn, PyObject* args, std::string& error) {
  // Only a str result is returned. A non-str result with no Python error set leaves
  // texts::kUnknown in error.
  PyObject* r = PyObject_CallObject(fn, args);
  if (!r) {
    error = pythonError();
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_Check(r) ? PyUnicode_AsUTF8AndSize(r, &size) : nullptr;
  std::optional<std::string> out;
  if (text) out = std::string(text, static_cast<std::size_t>(size));
  else error = PyErr_Occurred() ? pythonError() : std::string(texts::kUnknown);
  Py_DECREF(r);
  return out;
}

// Hands the code to _yukle, which answers with JSON text. The reply carries "functions" only when
// that text is an object holding a "fonksiyonlar" array. Otherwise "error" comes from the "hata"
// text, the Python exception, or texts::kUnknown. The id is echoed back so the engine can match
// the reply to its request.
void load(const json::value& id, std::string_view code) {
  json::object answer{{"type", "loaded"}, {"id", id}};
  std::string error;
  PyObject* args = Py_BuildValue("(s#)", code.data(), static_cast<Py_ssize_t>(code.size()));
  auto text = args ? callText(loadFunction, args, error) : std::nullopt;
  Py_XDECREF(args);
  // Py_BuildValue failed, so its exception is the reason.
  if (!args) error = pythonError();
  if (text) {
    boost::system::error_code ec;
    auto v = json::parse(*text, ec);
    if (ec || !v.is_object()) {
      error = std::string(texts::kUnknown);
    } else if (const auto* e = v.as_object().if_contains("hata"); e && e->is_string()) {
      error = std::string(e->get_string());
    } else if (const auto* f = v.as_object().if_contains("fonksiyonlar"); f && f->is_array()) {
      answer["functions"] = *f;
    }
  }
  // Covers every path that found no functions, including an object holding neither key.
  if (!answer.contains("functions")) answer["error"] = error.empty() ? std::string(texts::kUnknown) : error;
  send(answer);
}

// Passes the name and the JSON argument-list text to _cagir as two str values and forwards its
// JSON answer text without parsing it. A failure is wrapped as {"hata": …}, so a result message
// always carries JSON text.
void call(const json::value& id, std::string_view name, std::string_view args) {
  std::string error;
  PyObject* a = Py_BuildValue("(s#s#)", name.data(), static_cast<Py_ssize_t>(name.size()), args.data(),
                              static_cast<Py_ssize_t>(args.size()));
  auto text = a ? callText(callFunction, a, error) : std::nullopt;
  Py_XDECREF(a);
  if (!a) error = pythonError();
  // Replies longer than half of kMaxFrame are replaced by texts::kMessageTooLarge, because the
  // text is embedded again, escaped, inside the framed result message.
  if (!text || text->size() > kMaxFrame / 2) {
    if (text) error = std::string(texts::kMessageTooLarge);
    text = json::serialize(json::object{{"hata", error}});
  }
  send({{"type", "result"}, {"id", id}, {"json", *text}});
}

}  // namespace

// Isolates first, before reading any message, then loops forever; the process ends only through
// _exit in send or receive. Messages with a non-string type, no id or wrongly typed fields are
// dropped without a reply.
int runSandboxProcess() {
  lockdown::Report report;
  lockdown::isolateProcess(report);
  // With SIGPIPE ignored, writing to a closed pipe returns an error that send turns into exit 0,
  // instead of the signal killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  for (;;) {
    json::object m = receive();
    const auto* type = m.if_contains("type");
    if (!type || !type->is_string()) continue;
    const std::string_view t = type->get_string();
    if (t == "init") {
      if (!ready) init(m, report);
      continue;
    }
    // Before ready is set, load and call messages get no reply at all.
    if (!ready) continue;
    const auto* id = m.if_contains("id");
    if (!id) continue;
    if (t == "load") {
      const auto* code = m.if_contains("code");
      if (code && code->is_string()) load(*id, code->get_string());
    } else if (t == "call") {
      const auto* name = m.if_contains("name");
      const auto* args = m.if_contains("args");
      if (name && name->is_string() && args && args->is_string()) call(*id, name->get_string(), args->get_string());
    }
  }
}

}  // namespace telvo::python
