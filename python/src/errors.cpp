// The module's exceptions and the crossings every binding file shares: texts
// as str with their bytes kept, seeds, warrior lists, and the translation of
// the library's errors (std::bad_alloc becomes MemoryError through pybind11's
// own translation).
#include <pybind11/pybind11.h>

#include "binding.h"

namespace zelkor_python {

namespace {

// Owned by the module object (added to it in bind_errors); set once at import.
PyObject* settings_error = nullptr;
PyObject* assembly_error = nullptr;
PyObject* warrior_file_error = nullptr;
PyObject* tournament_interrupted = nullptr;

// The bare `__name__` without its module, so an instance of numpy.int64 is reported as "int64". It
// looks only at the type and never at the value, which lets raise_not_initialised use it on an
// instance that holds nothing.
std::string type_name(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// `type(message)` with the named text attributes.
py::object error_instance(
    PyObject* type, const std::string& message,
    std::initializer_list<std::pair<const char*, std::string_view>> attributes) {
    // Borrowing adds a reference for the length of the call, so the static pointer keeps its own.
    // The message goes through to_text because it may quote bytes that are not UTF-8, which a
    // plain conversion would refuse.
    py::object instance = py::reinterpret_borrow<py::object>(type)(to_text(message));
    for (const auto& [name, text] : attributes) instance.attr(name) = to_text(text);
    // Every SettingsError has .keyword, so a handler can read it without a check;
    // raise_settings_error replaces the None when one keyword is to blame.
    if (type == settings_error) instance.attr("keyword") = py::none();
    return instance;
}

// Sets `type(message)` with the named text attributes as the pending error.
void set_error(PyObject* type, const std::string& message,
               std::initializer_list<std::pair<const char*, std::string_view>> attributes) {
    py::object instance = error_instance(type, message, attributes);
    // PyErr_SetObject takes a reference of its own, so `instance` may go out of scope here.
    PyErr_SetObject(type, instance.ptr());
}

// The library's messages keep the program's layout (a leading blank line,
// each complaint ending its line); a Python message reads better trimmed.
std::string trimmed(std::string_view text) {
    // Only newlines and spaces are stripped. "\nBad value\n" has first = 1 and last = 9, which
    // gives the 9 characters of "Bad value"; an empty or blank text has no first and gives an
    // empty string.
    const size_t first = text.find_first_not_of("\n ");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of("\n ");
    return std::string(text.substr(first, last - first + 1));
}

// Leaves the Python error pending and returns instead of throwing: the exception translator needs
// exactly that, and raise_library_error adds the throw. str() of the result is trimmed, while
// .complaint and .diagnostics keep the library's text byte for byte.
void set_library_error(const zelkor::Error& error) {
    switch (error.kind()) {
        case zelkor::Error::Kind::Settings: {
            set_error(settings_error, trimmed(error.what()), {{"complaint", error.what()}});
            return;
        }
        case zelkor::Error::Kind::Assembly:
            set_error(assembly_error, trimmed(error.what()),
                      {{"diagnostics", error.diagnostics()}});
            return;
        case zelkor::Error::Kind::File:
            set_error(warrior_file_error, trimmed(error.what()),
                      {{"diagnostics", error.diagnostics()}});
            return;
        case zelkor::Error::Kind::Battle:
            PyErr_SetObject(PyExc_ValueError, to_text(trimmed(error.what())).ptr());
            return;
    }
    // A kind that no case names still leaves an error pending, which both callers rely on.
    PyErr_SetObject(PyExc_RuntimeError, to_text(error.what()).ptr());
}

// The qualified name, as "zelkor.SettingsError", sets the type's __module__ to the public package
// and not to _zelkor, so tracebacks and pickles refer to it there. The module takes a reference of
// its own, and the one PyErr_NewExceptionWithDoc gave stays with the returned pointer.
PyObject* new_exception(py::module_& module, const char* name, PyObject* base, const char* doc) {
    const std::string qualified = std::string("zelkor.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
    if (type == nullptr) throw py::error_already_set();
    module.add_object(name, py::reinterpret_borrow<py::object>(type));
    return type;
}

}  // namespace

py::str to_text(std::string_view bytes) {
    // A byte that is not valid UTF-8 becomes a lone surrogate: 0xFF turns into U+DCFF, and
    // from_text turns that back into 0xFF. The size is passed, so the view needs no terminating
    // NUL.
    PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                          "surrogateescape");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

std::string from_text(py::handle value, const char* what) {
    if (PyUnicode_Check(value.ptr())) {
        // Only the surrogates U+DC80 to U+DCFF stand for bytes. A str with another lone surrogate,
        // such as U+D800, cannot be encoded, and Python's UnicodeEncodeError is passed on.
        PyObject* encoded = PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogateescape");
        if (encoded == nullptr) throw py::error_already_set();
        py::bytes bytes = py::reinterpret_steal<py::bytes>(encoded);
        return std::string(bytes);
    }
    // Other objects with a buffer, such as array.array, are not taken and fall through to the
    // TypeError below.
    if (PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr()) ||
        PyMemoryView_Check(value.ptr())) {
        py::buffer_info info = py::reinterpret_borrow<py::buffer>(value).request();
        // The copy below reads `size` consecutive bytes, so the layout must match: items of 4
        // bytes, a view with more than one dimension, or memoryview(b"abcdef")[::2], whose stride
        // is 2, are refused.
        if (info.itemsize != 1 || info.strides.size() > 1 ||
            (info.strides.size() == 1 && info.strides[0] != 1))
            throw py::type_error(std::string(what) + " must be a contiguous buffer of bytes");
        return std::string(static_cast<const char*>(info.ptr), static_cast<size_t>(info.size));
    }
    throw py::type_error(std::string(what) + " must be str or bytes, not " + type_name(value));
}

int64_t int_argument(py::handle value, const char* what, int64_t low, int64_t high) {
    // bool is a subclass of int and would pass the index check, so it is refused by name. A float
    // has no __index__ and is refused as well.
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        throw py::type_error(std::string(what) + " must be an int, not " + type_name(value));
    py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    // __index__ may be Python code, and what it raises is passed on unchanged.
    if (!number) throw py::error_already_set();
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // A result of -1 has three meanings: the number -1, a number too large for long long
    // (`overflow` is set, nothing is pending), or a failure. Only the last has an error pending.
    if (result == -1 && PyErr_Occurred()) throw py::error_already_set();
    // Both bounds are allowed. For 2**70 the result is -1 with `overflow` at 1, so the range test
    // alone could accept it where `low` is negative; the message prints `number`, not `result`.
    if (overflow != 0 || result < low || result > high)
        throw py::value_error(std::string(what) + " must be " + std::to_string(low) + " to " +
                              std::to_string(high) + ", not " +
                              py::str(number).cast<std::string>());
    return result;
}

std::optional<zelkor::Seed> seed_argument(py::handle seed) {
    if (seed.is_none()) return std::nullopt;
    // int_argument makes the same test, but its message would not mention None.
    if (PyBool_Check(seed.ptr()) || !PyIndex_Check(seed.ptr()))
        throw py::type_error("seed must be an int or None, not " + type_name(seed));
    return int_argument(seed, "seed", 0, kLargestSeed);
}

[[noreturn]] void raise_interrupted(py::object partial, const std::string& message) {
    py::object instance = py::reinterpret_borrow<py::object>(tournament_interrupted)(message);
    instance.attr("partial") = std::move(partial);
    PyErr_SetObject(tournament_interrupted, instance.ptr());
    // error_already_set takes over the pending Python error when it is constructed, so the error
    // has to be set before this throw.
    throw py::error_already_set();
}

[[noreturn]] void raise_not_initialised(py::handle object) {
    throw py::type_error("this " + type_name(object) +
                         " holds nothing: it was made by __new__ without __init__ (or an "
                         "unpickling that failed)");
}

[[noreturn]] void raise_library_error(const zelkor::Error& error) {
    set_library_error(error);
    throw py::error_already_set();
}

[[noreturn]] void raise_settings_error(const zelkor::Error& error, const std::string& keyword,
                                       py::handle value) {
    // Errors of another kind have no keyword to name and leave here through raise_library_error,
    // which does not return.
    if (error.kind() != zelkor::Error::Kind::Settings) raise_library_error(error);
    py::object instance =
        error_instance(settings_error, trimmed(error.what()), {{"complaint", error.what()}});
    if (!keyword.empty()) {
        instance.attr("keyword") = py::str(keyword);
        // For the keyword "rounds" and the value -5 the note reads "(the keyword argument
        // rounds=-5)". Exceptions before Python 3.11 have no add_note and carry only .keyword.
        if (py::hasattr(instance, "add_note"))
            instance.attr("add_note")("(the keyword argument " + keyword + "=" +
                                      py::repr(value).cast<std::string>() + ")");
    }
    PyErr_SetObject(settings_error, instance.ptr());
    throw py::error_already_set();
}

std::vector<zelkor::Warrior> warrior_list(py::handle warriors, const char* what) {
    // A str, a bytes object and possibly a lone Warrior could pass as iterables; refusing them
    // here makes the message speak of the whole argument and not of its first item.
    if (!py::isinstance<py::iterable>(warriors) || PyUnicode_Check(warriors.ptr()) ||
        PyBytes_Check(warriors.ptr()) || py::isinstance<zelkor::Warrior>(warriors))
        throw py::type_error(std::string(what) + " must be a sequence of zelkor.Warrior, not " +
                             type_name(warriors));
    std::vector<zelkor::Warrior> list;
    // A generator has no length but is still accepted: it only goes without the reservation.
    if (PySequence_Check(warriors.ptr())) list.reserve(py::len(warriors));
    for (py::handle item : py::reinterpret_borrow<py::iterable>(warriors)) {
        // The size before the push is the item's index: with two warriors taken, an int in third
        // place gives "warriors[2] must be a zelkor.Warrior, not int" when `what` is "warriors".
        // The vector receives copies, so it does not depend on the Python objects staying alive.
        const std::string name = std::string(what) + "[" + std::to_string(list.size()) + "]";
        list.push_back(module_value<zelkor::Warrior>(item, name.c_str(), "zelkor.Warrior"));
    }
    return list;
}

void bind_errors(py::module_& module) {
    // The four pointers are null until this function has run, and the raising functions call
    // through them, so the module's init runs it ahead of the other bind functions.
    settings_error = new_exception(
        module, "SettingsError", PyExc_ValueError,
        "Settings the command line would refuse. str() is the complaint; .complaint is the text "
        "exactly as zelkor prints it (after its usage banner); .keyword names the keyword "
        "argument of Settings() or replace() whose value alone is refused (None otherwise, as "
        "when only a combination is refused).");
    assembly_error = new_exception(
        module, "AssemblyError", PyExc_ValueError,
        "A source that does not assemble. .diagnostics is exactly what zelkor-server prints on "
        "standard error for it.");
    warrior_file_error = new_exception(
        module, "WarriorFileError", PyExc_OSError,
        "A warrior file that cannot be read. .diagnostics is zelkor-server's message for it.");

    // As a KeyboardInterrupt it is not caught by `except Exception`, so a caller has to name it to
    // get at .partial.
    tournament_interrupted = new_exception(
        module, "TournamentInterrupted", PyExc_KeyboardInterrupt,
        "Ctrl-C (a KeyboardInterrupt) stopped tournament() or play_pairs(). .partial holds what "
        "the pairs finished by then give: a Tournament of those pairs for tournament(), "
        "(outcomes, seeds) for play_pairs().");

    // pybind11 takes a translator as a plain function pointer, so the lambda cannot capture, and
    // it reaches the exception types through the file's static pointers. An exception that is not
    // a zelkor::Error escapes from the rethrow, and pybind11 goes on to the next translator.
    py::register_exception_translator([](std::exception_ptr pending) {
        try {
            if (pending) std::rethrow_exception(pending);
        } catch (const zelkor::Error& error) {
            set_library_error(error);
        }
    });
}

}  // namespace zelkor_python
