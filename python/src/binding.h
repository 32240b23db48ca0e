// Shared pieces of the Python binding: how texts cross between the library's
// byte strings and Python, how the library's errors become Python exceptions,
// and the functions that add each group of names to the module.
#pragma once

#include <pybind11/pybind11.h>
#include <zelkor/zelkor.h>

#include <string>
#include <string_view>

namespace zelkor_python {

namespace py = pybind11;

// The library's texts are bytes as the program prints them (warrior sources,
// names and listings may hold any byte). They reach Python as str decoded
// from UTF-8 with "surrogateescape", so that any byte survives the trip:
// text.encode("utf-8", "surrogateescape") gives the program's bytes back.
py::str to_text(std::string_view bytes);
// A str (encoded the same way) or a bytes-like object; anything else is a
// TypeError naming `what`.
std::string from_text(py::handle value, const char* what);

// The optional seed argument: None or a Python int in the 64-bit range.
std::optional<zelkor::Seed> seed_argument(py::handle seed);

// Raises the Python exception that stands for a library error: SettingsError
// or ValueError for settings and battle errors, AssemblyError, WarriorFileError.
[[noreturn]] void raise_library_error(const zelkor::Error& error);

// The warriors of a battle or a tournament: a sequence of zelkor.Warrior.
std::vector<zelkor::Warrior> warrior_list(py::handle warriors, const char* what);

void bind_errors(py::module_& module);
void bind_settings(py::module_& module);
void bind_warriors(py::module_& module);
void bind_battles(py::module_& module);
void bind_tournaments(py::module_& module);

}  // namespace zelkor_python
