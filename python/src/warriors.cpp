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

// Both ends are included: 1 and 36 pass, while 0 and 37 raise ValueError. assemble(), load(),
// fits() and unfit_reason() share this test, so the bounds stay the same for each of them.
void check_warrior_count(int warriors) {
    if (warriors < 1 || warriors > 36)
        throw py::value_error("warriors must be 1 to 36, not " + std::to_string(warriors));
}

// Gives the bare name of the value's type, without its module, for use in TypeError messages: a
// list passed as constants is reported as "list".
std::string type_name(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// The constants argument: None, or a mapping of names (str) to ints of the
// 32-bit range, in the mapping's order. The library judges the names.
std::vector<zelkor::Constant> constant_list(py::handle constants) {
    // None and an empty mapping both give an empty list, so the two calls lead to equal warriors.
    std::vector<zelkor::Constant> list;
    if (constants.is_none()) return list;
    // PyMapping_Check alone also accepts str, list and tuple, because they support subscripting.
    // The further tests turn those away here, with a message that names the type, before items()
    // is called.
    if (!PyMapping_Check(constants.ptr()) || PyUnicode_Check(constants.ptr()) ||
        PySequence_Check(constants.ptr()) || !py::hasattr(constants, "items"))
        throw py::type_error("constants must be a mapping of names to ints (a dict), not " +
                             type_name(constants));
    for (py::handle item : constants.attr("items")()) {
        // The borrow does no type check of its own, so the condition below must test PyTuple_Check
        // first: size() may be asked only of a real tuple, and the short-circuit keeps it from
        // running on anything else.
        const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        if (!PyTuple_Check(item.ptr()) || pair.size() != 2)
            throw py::type_error("constants.items() must give (name, value) pairs");
        // These are borrowed handles. The tuple held by pair keeps both objects alive for the rest
        // of this pass.
        py::handle name = pair[0], value = pair[1];
        // from_text also serves arguments that may be bytes, such as the source, so a bytes name
        // has to be refused here explicitly.
        if (!PyUnicode_Check(name.ptr()))
            throw py::type_error("a constant name must be a str, not " + type_name(name));
        const std::string text = from_text(name, "constant name");
        // Used as the label of the value in int_argument, so that a complaint points at one entry,
        // for example "constant STEP", rather than at the whole mapping.
        const std::string what = "constant " + text;
        // The bounds passed to int_argument are those of int32_t, which is what makes the
        // narrowing cast lossless. Widening them would let the cast change values.
        list.push_back(
            {text, static_cast<int32_t>(int_argument(value, what.c_str(), INT32_MIN, INT32_MAX))});
    }
    return list;
}

// The common path of assemble() and of unpickling. Its parameters are plain C++ values, already
// converted from Python, because the interpreter lock is not held while the library works.
Warrior assemble_source(const std::string& source, const Settings& settings,
                        const std::string& file_name, int warriors,
                        const std::vector<zelkor::Constant>& constants) {
    check_warrior_count(warriors);
    // Other Python threads can run during assembly. No Python object may be touched from here to
    // the end of the function. The destructor takes the lock back on return and also when assemble
    // throws, so the exception is turned into a Python one with the lock held.
    py::gil_scoped_release unlocked;
    return zelkor::assemble(source, settings, file_name, warriors, constants);
}

// Builds a new dict at each access, so a caller who changes the result does not change the
// warrior. Insertion follows the order of the warrior's constants.
py::dict constants_dict(const Warrior& w) {
    py::dict constants;
    for (const zelkor::Constant& c : w.constants()) constants[to_text(c.name)] = c.value;
    return constants;
}

// Gives, for example, <zelkor.Warrior 'Imp' by 'Ann': 1 instruction, start 0, from 'imp.red', with
// STEP=5 GAP=2>. Name, author and file name go through Python's repr, so quotes and line breaks in
// them come out escaped and the text stays on one line.
std::string warrior_repr(const Warrior& warrior) {
    std::ostringstream text;
    text << "<zelkor.Warrior " << py::repr(to_text(warrior.name())).cast<std::string>() << " by "
         << py::repr(to_text(warrior.author())).cast<std::string>() << ": " << warrior.length()
         << (warrior.length() == 1 ? " instruction" : " instructions") << ", start "
         << warrior.start();
    if (!warrior.file_name().empty())
        text << ", from " << py::repr(to_text(warrior.file_name())).cast<std::string>();
    // The first constant is introduced by ", with " and later ones by a space; without constants
    // the loop adds nothing.
    for (size_t k = 0; k < warrior.constants().size(); ++k)
        text << (k == 0 ? ", with " : " ") << warrior.constants()[k].name << "="
             << warrior.constants()[k].value;
    text << ">";
    return text.str();
}

// Compares what the warriors were made from, not the instructions that resulted. Constants are
// compared by position, so {"A": 1, "B": 2} and {"B": 2, "A": 1} give unequal warriors. File name,
// settings and warrior count matter too, although __hash__ uses the source hash alone: warriors
// that differ just in those share a hash and still compare unequal.
bool same_warrior(const Warrior& a, const Warrior& b) {
    // Must precede the loop, which indexes both lists with the length of the first.
    if (a.constants().size() != b.constants().size()) return false;
    for (size_t k = 0; k < a.constants().size(); ++k)
        if (a.constants()[k].name != b.constants()[k].name ||
            a.constants()[k].value != b.constants()[k].value)
            return false;
    return a.source() == b.source() && a.file_name() == b.file_name() &&
           a.settings() == b.settings() && a.assembled_warriors() == b.assembled_warriors();
}

// A pickled warrior: (source, settings, file name, warriors[, constants as
// (name, value) pairs]), assembled again.
Warrior warrior_from_state(const py::tuple& state) {
    // A state of four items carries no constants and is assembled with an empty list; the pickling
    // code below writes five.
    if (state.size() != 4 && state.size() != 5) throw py::value_error("bad Warrior pickle state");
    const Settings& settings = module_value<Settings>(state[1], "settings", "zelkor.Settings");
    const int warriors = static_cast<int>(int_argument(state[3], "warriors", 1, 36));
    std::vector<zelkor::Constant> constants;
    if (state.size() == 5) {
        if (!PyTuple_Check(state[4].ptr()) && !PyList_Check(state[4].ptr()))
            throw py::type_error("Warrior pickle state: constants must be a tuple");
        // The pairs are gathered in a dict so that constant_list can apply the same checks to them
        // as to the argument of assemble(). A dict keeps insertion order, so the order of the
        // constants survives the trip.
        py::dict mapping;
        for (py::handle item : state[4]) {
            if (!PyTuple_Check(item.ptr()) || py::len(item) != 2)
                throw py::type_error("Warrior pickle state: constants must be (name, value) pairs");
            py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
            // The name is converted and turned back into a str key, since constant_list refuses
            // names of another type.
            mapping[py::str(to_text(from_text(pair[0], "constant name")))] = pair[1];
        }
        // A repeated name overwrites its earlier entry in the dict and would go unnoticed
        // otherwise: (("A", 1), ("A", 2)) leaves one key for two pairs, and the difference in
        // length raises the error.
        if (py::len(mapping) != py::len(state[4]))
            throw py::value_error("Warrior pickle state: a constant is given twice");
        constants = constant_list(mapping);
    }
    // Assembly starts from the source text in the state, so a warrior that came from load() does
    // not need its file here; the file name is carried along as a name.
    return assemble_source(from_text(state[0], "source"), settings,
                           from_text(state[2], "file name"), warriors, constants);
}

}  // namespace

// The class is bound without a constructor, so calling Warrior() from Python raises TypeError.
// Instances come from assemble(), load(), copying or unpickling, and the properties have no
// setters.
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
                               "64-bit FNV-1a hash of the source (continued over the constants, "
                               "if any): its identity for runners.")
        .def_property_readonly("constants", &constants_dict,
                               "The constants given to assemble() or load(), as a dict (empty "
                               "when none were).")
        .def(
            "listing", [](const Warrior& w) { return to_text(w.listing()); },
            "What zelkor prints for this warrior without -b: the \"Program ... by ...\" line, "
            "the listing and the blank line after it.")
        .def(
            "fits",
            [](const Warrior& w, const Settings& settings, int warriors) {
                // A count outside 1 to 36 raises ValueError instead of answering False, so False
                // means that a possible battle does not fit.
                check_warrior_count(warriors);
                return w.fits(settings, warriors);
            },
            py::arg("settings"), py::arg("warriors") = 2,
            "Whether a battle of `warriors` warriors under `settings` would have assembled this "
            "warrior the same way.")
        .def(
            "unfit_reason",
            [](const Warrior& w, const Settings& settings, int warriors) -> py::object {
                check_warrior_count(warriors);
                std::string why;
                // fits() puts its explanation in why when it answers false. The explicit
                // py::object return type lets the lambda give either None or a str.
                if (w.fits(settings, warriors, &why)) return py::none();
                return to_text(why);
            },
            py::arg("settings"), py::arg("warriors") = 2,
            "Why a battle of `warriors` warriors under `settings` cannot play this warrior, or "
            "None when it can.")
        .def("__repr__", checked_repr<Warrior>(&warrior_repr))
        .def("__eq__", &same_warrior)
        .def("__eq__",
             [](const Warrior&, py::handle) {
                 // pybind11 tries overloads in the order they were defined, so this one catches
                 // operands that are not warriors and must stay after same_warrior. Returning
                 // NotImplemented lets Python ask the other operand and then fall back to
                 // identity: warrior == 5 is False, not a TypeError.
                 return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             })
        .def("__hash__", [](const Warrior& w) { return static_cast<Py_hash_t>(w.source_hash()); })
        .def("__copy__", [](const Warrior& w) { return w; })
        .def("__deepcopy__", [](const Warrior& w, py::handle) { return w; })
        .def(py::pickle(
            [](const Warrior& w) {
                // A sequence of pairs keeps the order, on which equality depends, and lets
                // unpickling detect a name given twice.
                py::list constants;
                for (const zelkor::Constant& c : w.constants())
                    constants.append(py::make_tuple(to_text(c.name), c.value));
                // Source and file name are stored as bytes, so they come back exactly even where
                // they are not valid text in some encoding. The order of the items must match the
                // indexes read in warrior_from_state.
                return py::make_tuple(py::bytes(w.source()), w.settings(), py::bytes(w.file_name()),
                                      w.assembled_warriors(), py::tuple(constants));
            },
            &warrior_from_state));

    module.def(
        "assemble",
        [](py::handle source, const Settings& settings, py::handle name, int warriors,
           py::handle constants) {
            // The conversions are arguments of the call, so they finish before assemble_source
            // lets go of the interpreter lock.
            return assemble_source(from_text(source, "source"), settings, from_text(name, "name"),
                                   warriors, constant_list(constants));
        },
        py::arg("source"), py::arg("settings"), py::arg("name") = "", py::arg("warriors") = 2,
        py::arg("constants") = py::none(),
        R"doc(Assembles a Redcode source (str or bytes) for battles of `warriors`
warriors under `settings`. `name` stands where zelkor would name the file in
its messages. `constants` ({"STEP": 3023, ...}) are seen by the source as if
it began with "STEP EQU 3023" lines: a name must be a Redcode identifier that
is no opcode, modifier, pseudo-opcode or predefined constant (ValueError), a
value an int of the 32-bit range. Raises AssemblyError, whose .diagnostics is
exactly what zelkor-server prints on standard error, when it does not
assemble.)doc");

    module.def(
        "load",
        [](py::handle path, const Settings& settings, int warriors, py::handle constants) {
            check_warrior_count(warriors);
            // os.fspath passes str and bytes through, calls __fspath__ on path objects and raises
            // TypeError for anything else, such as an int.
            const std::string file =
                from_text(py::module_::import("os").attr("fspath")(path), "path");
            // A std::string can hold a NUL, but system calls end a path at the first one:
            // "a.red\0.txt" could open a.red while messages and file_name show something else.
            if (file.find('\0') != std::string::npos)
                throw py::value_error("path holds a NUL byte: " +
                                      py::repr(to_text(file)).cast<std::string>());
            // Reading the mapping runs Python code, so it has to be done before the lock is
            // released on the next line. From there on, reading the file and assembling it use C++
            // values alone.
            const std::vector<zelkor::Constant> list = constant_list(constants);
            py::gil_scoped_release unlocked;
            return zelkor::load(file, settings, warriors, list);
        },
        py::arg("path"), py::arg("settings"), py::arg("warriors") = 2,
        py::arg("constants") = py::none(),
        R"doc(Assembles a warrior file (a str or os.PathLike path; a NUL in it is a
ValueError), with `constants` as assemble() takes them. Raises
WarriorFileError (an OSError) when it cannot be read and AssemblyError when
it does not assemble.)doc");
}

}  // namespace zelkor_python
