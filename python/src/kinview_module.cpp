// kinview._kinview: the Python package's native module, a second caller of the matching core
// beside libkinview.
//
// Contract: get_matches runs the single query with the GIL released and builds the Match
// records from the core's ranked records; read_result_file iterates the lines of an index
// result file as IndexLine records. A core failure becomes a Python exception whose message is
// the core's report: OSError (its subclass chosen by errno) with errno and filename for a
// failed system call, kinview.ParseError (a ValueError) with line and column for a fault at a
// place in a text, kinview.Failure for the rest, MemoryError when memory ran out. No C++
// exception leaves this file.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "get_matches/common/failure.hpp"
#include "get_matches/common/utf8.hpp"
#include "get_matches/index/result_file_reader.hpp"
#include "get_matches/query/get_matches.hpp"

namespace {

struct ModuleState {
    PyObject* failure;       // kinview.Failure
    PyObject* parse_error;   // kinview.ParseError
    PyObject* match;         // kinview.Match, a named tuple
    PyObject* index_line;    // kinview.IndexLine, a named tuple
    PyObject* result_lines;  // the iterator type of read_result_file
};

ModuleState& state_of(PyObject* module) {
    return *static_cast<ModuleState*>(PyModule_GetState(module));
}

// How a core call ended, kept while the GIL is released and turned into an exception after.
struct OutOfMemory {};
using Outcome = std::variant<std::monostate, kinview::Failure, OutOfMemory>;

// The failure as kept; keeping it takes memory too, and when there is none the failure is that.
template <class MakeFailure>
Outcome kept_failure(MakeFailure make) noexcept {
    try {
        return make();
    } catch (...) {
        return OutOfMemory{};
    }
}

template <class Call>
Outcome run_core(Call call) noexcept {
    try {
        call();
        return {};
    } catch (const kinview::Failure& failure) {
        return kept_failure([&] { return failure; });
    } catch (const std::bad_alloc&) {
        return OutOfMemory{};
    } catch (const std::exception& error) {
        return kept_failure([&] { return kinview::Failure{"Unexpected failure", error.what()}; });
    } catch (...) {
        return kept_failure([] { return kinview::Failure{"Unexpected failure", ""}; });
    }
}

void set_attribute(PyObject* object, const char* name, std::uint64_t value) {
    PyObject* number = PyLong_FromUnsignedLongLong(value);
    if (number == nullptr) return;
    PyObject_SetAttrString(object, name, number);
    Py_DECREF(number);
}

// Sets the exception for a failed outcome; returns false when there was none. `filename` is
// the path as the caller gave it (after os.fspath), or null.
bool raise_outcome(ModuleState& state, const Outcome& outcome, PyObject* filename) {
    if (std::holds_alternative<std::monostate>(outcome)) return false;
    if (std::holds_alternative<OutOfMemory>(outcome)) {
        PyErr_NoMemory();
        return true;
    }
    const kinview::Failure& failure = std::get<kinview::Failure>(outcome);
    std::string report;
    try {
        report = kinview::failure_report(failure);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return true;
    }
    // The report is the core's words about the file or the arguments: UTF-8 where it quotes
    // them, but a byte string path may hold anything, so undecodable bytes are kept escaped.
    PyObject* message = PyUnicode_DecodeUTF8(report.data(), static_cast<Py_ssize_t>(report.size()),
                                             "backslashreplace");
    if (message == nullptr) return true;
    PyObject* error = nullptr;
    if (failure.error_number != 0) {
        // OSError picks FileNotFoundError, PermissionError, IsADirectoryError... by errno.
        error = PyObject_CallFunction(PyExc_OSError, "iOO", failure.error_number, message,
                                      filename != nullptr ? filename : Py_None);
    } else if (failure.line != 0) {
        error = PyObject_CallOneArg(state.parse_error, message);
        if (error != nullptr) {
            set_attribute(error, "line", failure.line);
            set_attribute(error, "column", failure.column);
        }
    } else {
        error = PyObject_CallOneArg(state.failure, message);
    }
    Py_DECREF(message);
    if (error == nullptr) return true;
    if (!PyErr_Occurred()) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
    Py_DECREF(error);
    return true;
}

// Runs an entry point's body; memory that C++ could not get is a MemoryError, as the rest of
// the entry point's failures are Python exceptions (the references the body holds are held by
// owners that let them go).
template <class Body>
PyObject* guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Unexpected failure");
        return nullptr;
    }
}

// A reference let go on every way out.
struct Owned {
    PyObject* object = nullptr;

    Owned() = default;
    explicit Owned(PyObject* taken) : object(taken) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { Py_XDECREF(object); }
    PyObject* release() { return std::exchange(object, nullptr); }
};

// The path argument as bytes for the core, and as os.fspath gives it for OSError.filename.
struct PathArgument {
    std::string bytes;
    Owned given;
};

bool read_path(PyObject* object, PathArgument& path) {
    path.given.object = PyOS_FSPath(object);
    PyObject* const given = path.given.object;
    if (given == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "path must be str, bytes or os.PathLike, not %s",
                     Py_TYPE(object)->tp_name);
        return false;
    }
    // os.fspath gives str or bytes; a str is encoded as the file system wants it.
    if (PyBytes_Check(given)) Py_INCREF(given);
    const Owned encoded(PyBytes_Check(given) ? given : PyUnicode_EncodeFSDefault(given));
    if (encoded.object == nullptr) return false;
    const char* data = PyBytes_AS_STRING(encoded.object);
    const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.object));
    if (std::memchr(data, '\0', size) != nullptr) {
        // The system would see only the bytes before the NUL: another file than the one asked.
        PyErr_SetString(PyExc_ValueError, "path contains a NUL character");
        return false;
    }
    path.bytes.assign(data, size);
    return true;
}

// ord_id and file_hash: str as UTF-8, bytes as they are (checked to be UTF-8, as libkinview
// checks its strings, with the same report), int as its decimal text, None or empty as absent.
// `text` views the object's own bytes, or the decimal text kept in `decimal`, so that the
// caller copies a long hash once, where it wants it.
bool read_text_view(ModuleState& state, PyObject* object, const char* name, const char* report_name,
                    std::string_view& text, Owned& decimal) {
    text = {};
    if (object == Py_None) return true;
    // bool is an int, but True is no ord ID: "1" would be a quiet surprise.
    if (PyBool_Check(object) ||
        !(PyUnicode_Check(object) || PyBytes_Check(object) || PyLong_Check(object))) {
        PyErr_Format(PyExc_TypeError, "%s must be str, bytes, int or None, not %s", name,
                     Py_TYPE(object)->tp_name);
        return false;
    }
    if (PyUnicode_Check(object)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(object, &size);
        if (data == nullptr) return false;  // a lone surrogate: UnicodeEncodeError
        text = std::string_view(data, static_cast<std::size_t>(size));
    } else if (PyBytes_Check(object)) {
        text = std::string_view(PyBytes_AS_STRING(object),
                                static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
        const kinview::Utf8Check check = kinview::check_utf8(text);
        if (!check.valid) {
            kinview::Failure failure{report_name, kinview::describe_utf8_error(check)};
            failure.line = 1;
            failure.column = check.valid_up_to + 1;
            raise_outcome(state, failure, nullptr);
            return false;
        }
    } else {
        decimal.object = PyNumber_ToBase(object, 10);
        if (decimal.object == nullptr) return false;
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(decimal.object, &size);
        if (data == nullptr) return false;
        text = std::string_view(data, static_cast<std::size_t>(size));
    }
    if (text.find('\0') != std::string_view::npos) {
        PyErr_Format(PyExc_ValueError, "%s contains a NUL character", name);
        return false;
    }
    return true;
}

bool read_text(ModuleState& state, PyObject* object, const char* name, const char* report_name,
               std::optional<std::string>& out) {
    std::string_view text;
    Owned decimal;
    if (!read_text_view(state, object, name, report_name, text, decimal)) return false;
    if (!text.empty()) out = std::string(text);
    return true;
}

// The file hash straight into the padded memory that the query scores against, when `wanted`
// (it is checked either way); `out` stays empty without one.
bool read_file_hash(ModuleState& state, PyObject* object, bool wanted, kinview::PaddedText& out) {
    std::string_view text;
    Owned decimal;
    if (!read_text_view(state, object, "file_hash", "Invalid file hash string", text, decimal)) {
        return false;
    }
    if (wanted && !text.empty()) out.assign(text);
    return true;
}

bool read_count(PyObject* object, std::uint64_t& count) {
    if (object == Py_None) {
        count = UINT64_MAX;  // every match
        return true;
    }
    if (PyBool_Check(object) || !PyLong_Check(object)) {
        PyErr_Format(PyExc_TypeError, "top_n must be int or None, not %s",
                     Py_TYPE(object)->tp_name);
        return false;
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (value == -1 && PyErr_Occurred()) return false;
    if (overflow < 0 || (overflow == 0 && value < 0)) {
        PyErr_Format(PyExc_ValueError, "top_n must be 0 or more (None returns every match), not %S",
                     object);
        return false;
    }
    // More than there can be records keeps them all.
    count = overflow > 0 ? UINT64_MAX : static_cast<std::uint64_t>(value);
    return true;
}

// The core's records, gathered without the GIL: names one after another, each record's end.
struct GatheredRecords {
    std::string names;
    std::vector<std::uint64_t> ends;
    std::vector<std::uint64_t> match_sums;

    void add(std::string_view name, std::uint64_t match_sum) {
        names.append(name);
        ends.push_back(names.size());
        match_sums.push_back(match_sum);
    }
};

// A Match(ord_id, match_sum). Match is a named tuple, a tuple subclass with no fields of its
// own, so it is made as its __new__ makes it (tuple.__new__ over the two values), without
// calling into Python for each record.
PyObject* new_match(PyObject* match_type, std::string_view name, std::uint64_t match_sum) {
    PyObject* ord_id =
        PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict");
    if (ord_id == nullptr) return nullptr;
    PyObject* sum = PyLong_FromUnsignedLongLong(match_sum);
    if (sum == nullptr) {
        Py_DECREF(ord_id);
        return nullptr;
    }
    auto* type = reinterpret_cast<PyTypeObject*>(match_type);
    PyObject* match = type->tp_alloc(type, 2);
    if (match == nullptr) {
        Py_DECREF(ord_id);
        Py_DECREF(sum);
        return nullptr;
    }
    PyTuple_SET_ITEM(match, 0, ord_id);
    PyTuple_SET_ITEM(match, 1, sum);
    // A tuple of a str and an int is in no cycle; the collector would find that out itself and
    // stop tracking it, but only after traversing it, and a million new records made its
    // young generation overflow again and again (two thirds of a million-record query).
    PyObject_GC_UnTrack(match);
    return match;
}

template <class NameAt>
PyObject* new_match_list(PyObject* match_type, std::size_t count, NameAt record_at) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [name, match_sum] = record_at(i);
        PyObject* match = new_match(match_type, name, match_sum);
        if (match == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), match);
    }
    return list;
}

PyObject* get_matches_body(PyObject* module, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"path", "ord_id", "file_hash", "top_n", nullptr};
    PyObject* path_object = nullptr;
    PyObject* ord_id_object = Py_None;
    PyObject* file_hash_object = Py_None;
    PyObject* top_n_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OOO:get_matches",
                                     const_cast<char**>(keywords), &path_object, &ord_id_object,
                                     &file_hash_object, &top_n_object)) {
        return nullptr;
    }
    ModuleState& state = state_of(module);
    PathArgument path;
    std::optional<std::string> ord_id;
    // Held once here, in the memory the query scores against, beside the caller's object.
    // An ord ID's hash is the reference, and the file hash is then only checked.
    kinview::PaddedText file_hash;
    std::uint64_t top_n = 20;
    if (!read_path(path_object, path) ||
        !read_text(state, ord_id_object, "ord_id", "Invalid ord ID string", ord_id) ||
        !read_file_hash(state, file_hash_object, !ord_id, file_hash) ||
        (top_n_object != nullptr && !read_count(top_n_object, top_n))) {
        return nullptr;
    }

    GatheredRecords records;
    Outcome outcome;
    // The records are gathered without the GIL and made Match records once the core is done,
    // so that its ranking's memory is gone before theirs is taken.
    PyThreadState* released = PyEval_SaveThread();
    outcome = run_core([&] {
        kinview::get_match_records(
            std::move(path.bytes), std::move(ord_id), file_hash.size != 0 ? &file_hash : nullptr,
            top_n,
            [&](std::string_view name, std::uint64_t match_sum) { records.add(name, match_sum); });
    });
    PyEval_RestoreThread(released);
    if (raise_outcome(state, outcome, path.given.object)) return nullptr;
    return new_match_list(state.match, records.ends.size(), [&](std::size_t i) {
        const std::uint64_t begin = i == 0 ? 0 : records.ends[i - 1];
        return std::pair{std::string_view(records.names).substr(begin, records.ends[i] - begin),
                         records.match_sums[i]};
    });
}

PyObject* get_matches(PyObject* module, PyObject* args, PyObject* kwargs) {
    return guarded([&] { return get_matches_body(module, args, kwargs); });
}

// The iterator of read_result_file.
struct ResultLines {
    PyObject_HEAD kinview::ResultFileReader* reader;  // null once the file has ended or failed
    PyObject* filename;
    bool busy;  // a next() is running with the GIL released
};

void result_lines_dealloc(PyObject* self) {
    auto* lines = reinterpret_cast<ResultLines*>(self);
    PyTypeObject* type = Py_TYPE(self);
    delete lines->reader;
    Py_XDECREF(lines->filename);
    type->tp_free(self);
    Py_DECREF(type);  // instances of a heap type hold their type
}

PyObject* result_lines_next_body(PyObject* self) {
    auto* lines = reinterpret_cast<ResultLines*>(self);
    if (lines->busy) {
        PyErr_SetString(PyExc_ValueError, "read_result_file iterator already executing");
        return nullptr;
    }
    if (lines->reader == nullptr) return nullptr;  // StopIteration
    ModuleState& state = *static_cast<ModuleState*>(PyType_GetModuleState(Py_TYPE(self)));
    std::optional<kinview::ResultLine> line;
    lines->busy = true;
    PyThreadState* released = PyEval_SaveThread();
    const Outcome outcome =
        run_core([&] { line = kinview::read_next_result_line(*lines->reader); });
    PyEval_RestoreThread(released);
    lines->busy = false;
    if (raise_outcome(state, outcome, lines->filename) || !line) {
        // A failed file is done with, as a finished one.
        delete lines->reader;
        lines->reader = nullptr;
        return nullptr;
    }
    PyObject* ord_id = PyUnicode_DecodeUTF8(line->ord_id.data(),
                                            static_cast<Py_ssize_t>(line->ord_id.size()), "strict");
    if (ord_id == nullptr) return nullptr;
    PyObject* matches = new_match_list(state.match, line->matches.size(), [&](std::size_t i) {
        const kinview::MatchItem& match = line->matches[i];
        return std::pair{std::string_view(match.ord_id), match.match_sum};
    });
    if (matches == nullptr) {
        Py_DECREF(ord_id);
        return nullptr;
    }
    PyObject* index_line = PyObject_CallFunctionObjArgs(state.index_line, ord_id, matches, nullptr);
    Py_DECREF(ord_id);
    Py_DECREF(matches);
    return index_line;
}

PyObject* result_lines_next(PyObject* self) {
    return guarded([&] { return result_lines_next_body(self); });
}

PyType_Slot result_lines_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(result_lines_dealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(result_lines_next)},
    {Py_tp_doc, const_cast<char*>("The lines of an index result file, as IndexLine records.")},
    {0, nullptr},
};

PyType_Spec result_lines_spec = {
    "kinview.ResultFileLines", sizeof(ResultLines), 0, Py_TPFLAGS_DEFAULT, result_lines_slots,
};

PyObject* read_result_file_body(PyObject* module, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"path", nullptr};
    PyObject* path_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:read_result_file",
                                     const_cast<char**>(keywords), &path_object)) {
        return nullptr;
    }
    ModuleState& state = state_of(module);
    PathArgument path;
    if (!read_path(path_object, path)) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(state.result_lines);
    auto* lines = reinterpret_cast<ResultLines*>(type->tp_alloc(type, 0));
    if (lines == nullptr) return nullptr;
    lines->filename = path.given.release();
    lines->busy = false;
    lines->reader = new (std::nothrow) kinview::ResultFileReader;
    if (lines->reader == nullptr) {
        Py_DECREF(lines);
        return PyErr_NoMemory();
    }
    // Opened now, so that a missing file is reported by the call, as open() reports it.
    PyThreadState* released = PyEval_SaveThread();
    const Outcome outcome =
        run_core([&] { kinview::open_result_file_to_read(*lines->reader, path.bytes); });
    PyEval_RestoreThread(released);
    if (raise_outcome(state, outcome, lines->filename)) {
        Py_DECREF(lines);
        return nullptr;
    }
    return reinterpret_cast<PyObject*>(lines);
}

PyObject* read_result_file(PyObject* module, PyObject* args, PyObject* kwargs) {
    return guarded([&] { return read_result_file_body(module, args, kwargs); });
}

PyMethodDef methods[] = {
    {"get_matches", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(get_matches)),
     METH_VARARGS | METH_KEYWORDS,
     "get_matches($module, /, path, *, ord_id=None, file_hash=None, top_n=20)\n--\n\n"
     "Ranks the pictures of the picture database at `path` against one reference hash."},
    {"read_result_file",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(read_result_file)),
     METH_VARARGS | METH_KEYWORDS,
     "read_result_file($module, /, path)\n--\n\n"
     "An iterator of IndexLine(ord_id, matches) over the lines of an index result file."},
    {nullptr, nullptr, 0, nullptr},
};

// A class attribute of a record type that must be a tuple subclass with no fields of its own.
bool is_plain_tuple_type(PyObject* object) {
    if (!PyType_Check(object)) return false;
    auto* type = reinterpret_cast<PyTypeObject*>(object);
    return PyType_IsSubtype(type, &PyTuple_Type) &&
           type->tp_basicsize == PyTuple_Type.tp_basicsize &&
           type->tp_itemsize == PyTuple_Type.tp_itemsize && type->tp_dictoffset == 0;
}

int add_object(PyObject* module, const char* name, PyObject* object) {
    Py_INCREF(object);
    if (PyModule_AddObject(module, name, object) < 0) {
        Py_DECREF(object);
        return -1;
    }
    return 0;
}

int exec_module(PyObject* module) {
    ModuleState& state = state_of(module);
    // The records are named tuples written in Python (kinview/_records.py), so that they are
    // typed and documented where users look.
    PyObject* records = PyImport_ImportModule("kinview._records");
    if (records == nullptr) return -1;
    state.match = PyObject_GetAttrString(records, "Match");
    state.index_line = PyObject_GetAttrString(records, "IndexLine");
    Py_DECREF(records);
    if (state.match == nullptr || state.index_line == nullptr) return -1;
    if (!is_plain_tuple_type(state.match)) {
        PyErr_SetString(PyExc_TypeError, "kinview._records.Match must be a named tuple");
        return -1;
    }

    state.failure = PyErr_NewExceptionWithDoc(
        "kinview.Failure",
        "A query that the matching core could not run; the message is its failure report.",
        PyExc_RuntimeError, nullptr);
    if (state.failure == nullptr) return -1;
    PyObject* defaults = Py_BuildValue("{sOsO}", "line", Py_None, "column", Py_None);
    PyObject* bases = Py_BuildValue("(OO)", state.failure, PyExc_ValueError);
    if (defaults != nullptr && bases != nullptr) {
        state.parse_error = PyErr_NewExceptionWithDoc(
            "kinview.ParseError",
            "A text that could not be read as it should be: the picture database's JSON or "
            "UTF-8, a string argument's UTF-8, or a line of a result file. `line` (from 1) and "
            "`column` (in bytes from 1) give the place.",
            bases, defaults);
    }
    Py_XDECREF(defaults);
    Py_XDECREF(bases);
    if (state.parse_error == nullptr) return -1;
    state.result_lines = PyType_FromModuleAndSpec(module, &result_lines_spec, nullptr);
    if (state.result_lines == nullptr) return -1;

    if (add_object(module, "Failure", state.failure) < 0 ||
        add_object(module, "ParseError", state.parse_error) < 0 ||
        PyModule_AddStringConstant(module, "__version__", KINVIEW_VERSION) < 0) {
        return -1;
    }
    return 0;
}

int traverse_module(PyObject* module, visitproc visit, void* arg) {
    ModuleState& state = state_of(module);
    Py_VISIT(state.failure);
    Py_VISIT(state.parse_error);
    Py_VISIT(state.match);
    Py_VISIT(state.index_line);
    Py_VISIT(state.result_lines);
    return 0;
}

int clear_module(PyObject* module) {
    ModuleState& state = state_of(module);
    Py_CLEAR(state.failure);
    Py_CLEAR(state.parse_error);
    Py_CLEAR(state.match);
    Py_CLEAR(state.index_line);
    Py_CLEAR(state.result_lines);
    return 0;
}

void free_module(void* module) {
    clear_module(static_cast<PyObject*>(module));
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "kinview._kinview",
    "The native part of kinview: the matching core for Python.",
    sizeof(ModuleState),
    methods,
    slots,
    traverse_module,
    clear_module,
    free_module,
};

}  // namespace

PyMODINIT_FUNC PyInit__kinview() {
    return PyModuleDef_Init(&module_definition);
}
