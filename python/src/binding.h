// Shared pieces of the Python binding: how texts cross between the library's
// byte strings and Python, how the library's errors become Python exceptions,
// and the functions that add each group of names to the module.
#pragma once

#include <pybind11/pybind11.h>
#include <zelkor/zelkor.h>

#include <string>
#include <string_view>
#include <typeinfo>

namespace zelkor_python {

namespace py = pybind11;

// Whether `object` (an instance of a bound class or of a subclass) holds a
// value: an instance that cls.__new__(cls) made and no __init__ or
// __setstate__ completed holds only raw storage, which pybind11 would hand
// to the methods as if it were the value.
inline bool initialised(py::handle object, const py::detail::type_info* info) {
    if (info == nullptr || !PyObject_TypeCheck(object.ptr(), info->type)) return false;
    auto* instance = reinterpret_cast<py::detail::instance*>(object.ptr());
    const py::detail::value_and_holder held = instance->get_value_and_holder(info, false);
    return held && held.instance_registered();
}
inline bool initialised(py::handle object, const std::type_info& type) {
    return initialised(object, py::detail::get_type_info(type));
}

// The TypeError for an instance that holds no value.
[[noreturn]] void raise_not_initialised(py::handle object);

}  // namespace zelkor_python

namespace pybind11::detail {

// The casters of the bound classes refuse instances that hold no value, so
// that every method, property and function taking one raises TypeError
// (incompatible arguments) instead of reading raw storage.
template <typename T>
class initialised_caster : public type_caster_base<T> {
  public:
    bool load(handle source, bool convert) {
        if (!type_caster_base<T>::load(source, convert)) return false;
        return source.is_none() || zelkor_python::initialised(source, this->typeinfo);
    }
};

template <>
class type_caster<zelkor::Settings> : public initialised_caster<zelkor::Settings> {};
template <>
class type_caster<zelkor::Warrior> : public initialised_caster<zelkor::Warrior> {};
template <>
class type_caster<zelkor::BattleResult> : public initialised_caster<zelkor::BattleResult> {};
template <>
class type_caster<zelkor::Standing> : public initialised_caster<zelkor::Standing> {};

}  // namespace pybind11::detail

namespace zelkor_python {

// `value` as a T of the module: TypeError naming `what` when it is not one
// or holds no value.
template <typename T>
const T& module_value(py::handle value, const char* what, const char* type_name);

// The seeds of every function: 0 .. 4294967295, the clock seconds of the
// programs' one range.
constexpr int64_t kLargestSeed = 4294967295;

// The library's texts are bytes as the program prints them (warrior sources,
// names and listings may hold any byte). They reach Python as str decoded
// from UTF-8 with "surrogateescape", so that any byte survives the trip:
// text.encode("utf-8", "surrogateescape") gives the program's bytes back.
py::str to_text(std::string_view bytes);
// A str (encoded the same way) or a bytes-like object; anything else is a
// TypeError naming `what`.
std::string from_text(py::handle value, const char* what);

// The optional seed argument: None or an int of 0 .. kLargestSeed (TypeError
// for another type, ValueError beyond the range).
std::optional<zelkor::Seed> seed_argument(py::handle seed);

// An int argument (or anything standing for one, as numpy's integers) of
// `low` .. `high`: TypeError for another type (bool included), ValueError
// beyond the range, each naming `what`.
int64_t int_argument(py::handle value, const char* what, int64_t low, int64_t high);

// Raises the Python exception that stands for a library error: SettingsError
// or ValueError for settings and battle errors, AssemblyError, WarriorFileError.
[[noreturn]] void raise_library_error(const zelkor::Error& error);

// Raises TournamentInterrupted (a KeyboardInterrupt) carrying `partial`.
[[noreturn]] void raise_interrupted(py::object partial, const std::string& message);

// Settings refused for a keyword argument: the SettingsError of `error` with
// the keyword named (its .keyword attribute, and a note on Python 3.11+);
// `keyword` empty when no keyword alone is refused, only their combination.
[[noreturn]] void raise_settings_error(const zelkor::Error& error, const std::string& keyword,
                                       py::handle value);

// The warriors of a battle or a tournament: a sequence of zelkor.Warrior.
std::vector<zelkor::Warrior> warrior_list(py::handle warriors, const char* what);

void bind_errors(py::module_& module);
void bind_settings(py::module_& module);
void bind_warriors(py::module_& module);
void bind_battles(py::module_& module);
void bind_tournaments(py::module_& module);

template <typename T>
const T& module_value(py::handle value, const char* what, const char* type_name) {
    py::detail::make_caster<T> caster;
    if (caster.load(value, false)) return py::detail::cast_op<const T&>(caster);
    if (!py::isinstance<T>(value))
        throw py::type_error(
            std::string(what) + " must be a " + type_name + ", not " +
            py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
    raise_not_initialised(value);
}

// A __repr__ that refuses an instance holding no value with a clear TypeError
// (pybind11's message for refused arguments would call it again).
template <typename T, typename Function>
auto checked_repr(Function function) {
    return [function](py::handle self) {
        if (!initialised(self, typeid(T))) raise_not_initialised(self);
        return function(self.cast<const T&>());
    };
}

}  // namespace zelkor_python
