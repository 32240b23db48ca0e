// zelkor.Warrior, zelkor.assemble and zelkor.load: assembled warriors as
// immutable Python values. A warrior pickles as what it was made from (its
// source, file name, settings and warrior count) and is assembled again when
// unpickled, so it can travel to another process or machine.
#include <pybind11/stl.h>

#include <sstream>

#include "binding.h"

namespace zelkor_python {

namespace {

using zelkor::Settings;
using zelkor::Warrior;

// Both bounds are inclusive: 1 and 36 pass, while 0 and 37 raise ValueError in Python.
void check_warrior_count(int warriors) {
    if (warriors < 1 || warriors > 36)
        throw py::value_error("warriors must be 1 to 36, not " + std::to_string(warriors));
}

// The common path of zelkor.assemble and of unpickling, so a count that comes out of a pickle is
// checked just like one passed by a caller. An assembly error leaves as a C++ exception.
Warrior assemble_source(const std::string& source, const Settings& settings,
                        const std::string& file_name, int warriors) {
    check_warrior_count(warriors);
    // Other Python threads run while the assembler works. Nothing between here and the return may
    // touch a Python object; the arguments are already C++ values. The destructor takes the lock
    // back on return or on an exception, before pybind11 turns either into a Python object.
    py::gil_scoped_release unlocked;
    return zelkor::assemble(source, settings, file_name, warriors);
}

// py::repr adds the quotes and escapes, so a line break in a name cannot split the text. It calls
// into Python, so the interpreter lock must be held. A one-instruction warrior without a file name
// reads <zelkor.Warrior 'Unknown' by 'Anonymous': 1 instruction, start 0>.
std::string warrior_repr(const Warrior& warrior) {
    std::ostringstream text;
    text << "<zelkor.Warrior " << py::repr(to_text(warrior.name())).cast<std::string>() << " by "
         << py::repr(to_text(warrior.author())).cast<std::string>() << ": " << warrior.length()
         << (warrior.length() == 1 ? " instruction" : " instructions") << ", start "
         << warrior.start();
    if (!warrior.file_name().empty())
        text << ", from " << py::repr(to_text(warrior.file_name())).cast<std::string>();
    text << ">";
    return text.str();
}

// Compares the same four inputs that pickling stores, not the assembled result, so two sources
// that differ only in a comment are unequal. __hash__ uses the source alone: equal warriors hash
// alike, and the same source under other settings merely collides. A field dropped from this
// comparison does no harm to that rule, unless it is the source.
bool same_warrior(const Warrior& a, const Warrior& b) {
    return a.source() == b.source() && a.file_name() == b.file_name() &&
           a.settings() == b.settings() && a.assembled_warriors() == b.assembled_warriors();
}

}  // namespace

void bind_warriors(py::module_& module) {
    py::class_<Warrior>(module, "Warrior", R"doc(
An assembled warrior: immutable, cheap to share between threads and battles.
Made by zelkor.assemble() or zelkor.load(). It was assembled for a number of
warriors under some settings (the predefined constants take their values) and
plays only in battles that would have assembled it the same way; fits() says
whether one would.)doc")
        .def_property_readonly(
            "name", [](const Warrior& w) { return to_text(w.name()); },
            "The ;name line, or \"Unknown\".")
        .def_property_readonly(
            "author", [](const Warrior& w) { return to_text(w.author()); },
            "The ;author line, or \"Anonymous\".")
        .def_property_readonly(
            "file_name", [](const Warrior& w) { return to_text(w.file_name()); },
            "The path given to load(), or the name given to assemble().")
        .def_property_readonly("length", &Warrior::length, "Instructions.")
        .def_property_readonly("start", &Warrior::start,
                               "Offset of the first instruction executed.")
        .def_property_readonly(
            "source", [](const Warrior& w) { return to_text(w.source()); },
            "The source text it was assembled from.")
        .def_property_readonly(
            "diagnostics", [](const Warrior& w) { return to_text(w.diagnostics()); },
            "What zelkor printed on standard error while assembling it (warnings); empty for a "
            "clean source.")
        .def_property_readonly("settings", &Warrior::settings,
                               "The settings it was assembled under.")
        .def_property_readonly("warriors", &Warrior::assembled_warriors,
                               "The number of warriors of the battle it was assembled for.")
        .def_property_readonly("source_hash", &Warrior::source_hash,
                               "64-bit FNV-1a hash of the source: its identity for runners.")
        .def(
            "listing", [](const Warrior& w) { return to_text(w.listing()); },
            "What zelkor prints for this warrior without -b: the \"Program ... by ...\" line, "
            "the listing and the blank line after it.")
        .def(
            "fits",
            [](const Warrior& w, const Settings& settings, int warriors) {
                // Checked first, so a count out of range raises ValueError instead of being
                // answered with False.
                check_warrior_count(warriors);
                return w.fits(settings, warriors);
            },
            py::arg("settings"), py::arg("warriors") = 2,
            "Whether a battle of `warriors` warriors under `settings` would have assembled this "
            "warrior the same way.")
        .def(
            "unfit_reason",
            [](const Warrior& w, const Settings& settings, int warriors) -> py::object {
                // As in fits(), a bad count is an error here and not a reason returned as text.
                check_warrior_count(warriors);
                std::string why;
                // The reason is read only after fits() has returned false. The two returns have
                // different types, which is why the lambda spells out py::object.
                if (w.fits(settings, warriors, &why)) return py::none();
                return to_text(why);
            },
            py::arg("settings"), py::arg("warriors") = 2,
            "Why a battle of `warriors` warriors under `settings` cannot play this warrior, or "
            "None when it can.")
        .def("__repr__", &warrior_repr)
        .def("__eq__", &same_warrior)
        .def("__eq__",
             [](const Warrior&, py::handle) {
                 // pybind11 tries overloads in the order they were added, so this catch-all must
                 // stay after same_warrior. NotImplemented lets Python ask the other operand and
                 // then fall back to identity, so comparing a warrior with 5 gives False and no
                 // TypeError. The singleton is borrowed, hence reinterpret_borrow, which adds a
                 // reference of its own.
                 return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             })
        .def("__hash__", [](const Warrior& w) { return static_cast<Py_hash_t>(w.source_hash()); })
        .def("__copy__", [](const Warrior& w) { return w; })
        .def("__deepcopy__", [](const Warrior& w, py::handle) { return w; })
        .def(py::pickle(
            [](const Warrior& w) {
                // Source and file name go in as bytes, so text that is not valid UTF-8 can be
                // stored too. The order of the four items must match the indexes read below. The
                // copy module does not come this way: __copy__ and __deepcopy__ copy the C++ value
                // without assembling again.
                return py::make_tuple(py::bytes(w.source()), w.settings(), py::bytes(w.file_name()),
                                      w.assembled_warriors());
            },
            [](const py::tuple& state) {
                // The size is checked before any item is read, since the code below indexes up to
                // state[3].
                if (state.size() != 4) throw py::value_error("bad Warrior pickle state");
                // Unpickling costs a whole assembly and can fail as one does. The settings are
                // used by reference, not copied; the state tuple keeps them alive during the call.
                return assemble_source(from_text(state[0], "source"),
                                       state[1].cast<const Settings&>(),
                                       from_text(state[2], "file name"), state[3].cast<int>());
            }));

    module.def(
        "assemble",
        [](py::handle source, const Settings& settings, py::handle name, int warriors) {
            // The arguments are evaluated before the call, so both from_text conversions finish
            // while the interpreter lock is still held. The words "source" and "name" tell
            // from_text which argument it is converting.
            return assemble_source(from_text(source, "source"), settings, from_text(name, "name"),
                                   warriors);
        },
        py::arg("source"), py::arg("settings"), py::arg("name") = "", py::arg("warriors") = 2,
        R"doc(Assembles a Redcode source (str or bytes) for battles of `warriors`
warriors under `settings`. `name` stands where zelkor would name the file in
its messages. Raises AssemblyError, whose .diagnostics is exactly what
zelkor-server prints on standard error, when it does not assemble.)doc");

    module.def(
        "load",
        [](py::handle path, const Settings& settings, int warriors) {
            // A bad count is refused before the path is converted or the file opened.
            check_warrior_count(warriors);
            // os.fspath passes str and bytes through, asks a PathLike object for its path, and
            // raises TypeError for anything else. This needs the interpreter lock, so it comes
            // before the release.
            const std::string file =
                from_text(py::module_::import("os").attr("fspath")(path), "path");
            // Covers reading the file as well as assembling it, so a slow disk does not hold up
            // other Python threads.
            py::gil_scoped_release unlocked;
            return zelkor::load(file, settings, warriors);
        },
        py::arg("path"), py::arg("settings"), py::arg("warriors") = 2,
        R"doc(Assembles a warrior file (a str or os.PathLike path). Raises
WarriorFileError (an OSError) when it cannot be read and AssemblyError when
it does not assemble.)doc");
}

}  // namespace zelkor_python
