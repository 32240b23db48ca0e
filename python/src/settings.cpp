// zelkor.Settings: the library's battle settings as an immutable Python
// value. Keyword values are read as the command line's words for them, so
// that a value the program would refuse raises SettingsError with the
// program's complaint, and -P derives its rounds as the program does.
#include <pybind11/stl.h>

#include <array>
#include <sstream>

#include "binding.h"

namespace zelkor_python {

namespace {

using zelkor::Settings;

// The kind tells the switches below which part of a Field to use: `number`, `toggle`, or neither.
// Text cases go straight to Settings::formula, so the table can hold only one Text field as the
// code stands.
enum class FieldKind { Number, Toggle, Text };

// One row ties a Python keyword to its option letter and to the member that stores it. Only the
// member pointer that matches `kind` is set; the other stays null and must not be applied, so each
// use switches on `kind` first.
struct Field {
    const char* name;
    char letter;
    FieldKind kind;
    int32_t Settings::*number = nullptr;
    bool Settings::*toggle = nullptr;
    // Zero means "as when the option is left out" and the command line has
    // no word for it.
    bool zero_is_default = false;
};

// Keywords, options(), repr, pickling and the properties are all driven by this table, and its
// order is the order of their output. A new row therefore reaches all of them, and it also makes
// settings_from_state refuse states pickled without that field.
const std::array<Field, 12> kFields = {{
    {"core_size", 's', FieldKind::Number, &Settings::core_size},
    {"cycles", 'c', FieldKind::Number, &Settings::cycles},
    {"processes", 'p', FieldKind::Number, &Settings::processes},
    {"max_length", 'l', FieldKind::Number, &Settings::max_length},
    {"min_distance", 'd', FieldKind::Number, &Settings::min_distance, nullptr, true},
    {"pspace_size", 'S', FieldKind::Number, &Settings::pspace_size, nullptr, true},
    {"rounds", 'r', FieldKind::Number, &Settings::rounds},
    {"fixed_series", 'f', FieldKind::Toggle, nullptr, &Settings::fixed_series},
    {"fixed_position", 'F', FieldKind::Number, &Settings::fixed_position},
    {"permutate", 'P', FieldKind::Toggle, nullptr, &Settings::permutate},
    {"icws88", '8', FieldKind::Toggle, nullptr, &Settings::icws88},
    {"formula", '=', FieldKind::Text},
}};

// Null for an unknown name. The pointer leads into the constant table, so it may be kept, as
// with_values does in `defaults`.
const Field* find_field(std::string_view name) {
    for (const Field& field : kFields)
        if (name == field.name) return &field;
    return nullptr;
}

std::string type_name(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// '=' is treated like the letters and gives "-=".
std::string option_word(char letter) {
    return std::string("-") + letter;
}

// `base` with the keyword values given, in the order given.
Settings with_values(const Settings& base, const py::kwargs& values, const char* caller) {
    // Settings(rounds=100, permutate=False, min_distance=0) gives the words "-r", "100", "-P",
    // "-P" and the ranges [0,2), [2,4) and [4,4); the zero goes to `defaults` instead.
    std::vector<std::string> words;
    std::vector<std::pair<const Field*, int32_t>> defaults;  // zero values without a word
    // Each keyword's words, to tell which one a complaint is about.
    struct Given {
        std::string name;
        // Borrowed: `values` keeps the object alive for the whole call.
        py::handle value;
        // A half-open range of indexes into `words`, empty for a zero without a word.
        size_t first_word, end_word;
    };
    std::vector<Given> given;
    for (auto [key, value] : values) {
        const std::string name = from_text(key, "keyword");
        // The start is taken before any word is added; the end is filled in after the switch.
        given.push_back({name, value, words.size(), 0});
        const Field* field = find_field(name);
        if (field == nullptr)
            throw py::type_error(std::string(caller) + "() got an unexpected keyword argument '" +
                                 name + "'");
        switch (field->kind) {
            case FieldKind::Number: {
                // An int, or anything that stands for one (numpy's integers).
                if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
                    throw py::type_error(name + " must be an int, not " + type_name(value));
                py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
                if (!number) throw py::error_already_set();
                // The break leaves only the switch, so end_word is still set, equal to first_word.
                if (field->zero_is_default && number.equal(py::int_(0))) {
                    defaults.emplace_back(field, 0);
                    break;
                }
                words.push_back(option_word(field->letter));
                // No range is tested here. An int of any size is passed on as decimal digits,
                // 2**40 as "1099511627776", so that the option code judges it and words the
                // complaint.
                words.push_back(py::str(number).cast<std::string>());
                break;
            }
            case FieldKind::Toggle: {
                // Only True and False will do: 0 and 1 are refused, as are other objects that
                // merely have a truth value.
                if (!PyBool_Check(value.ptr()))
                    throw py::type_error(name + " must be a bool, not " + type_name(value));
                // A toggle named in the words takes the value they give it,
                // and each word flips it: once sets it, twice clears it.
                words.push_back(option_word(field->letter));
                if (!value.cast<bool>()) words.push_back(option_word(field->letter));
                break;
            }
            case FieldKind::Text:
                if (!PyUnicode_Check(value.ptr()))
                    throw py::type_error(name + " must be a str, not " + type_name(value));
                words.push_back(option_word(field->letter));
                words.push_back(from_text(value, name.c_str()));
                break;
        }
        given.back().end_word = words.size();
    }
    Settings settings;
    try {
        // All the words are read in one call, so options that affect one another are seen together
        // and in the order of the keywords.
        settings = Settings::from_options(words, base);
    } catch (const zelkor::Error& error) {
        // The complaint stays the program's for all the words; the keyword
        // named is the first whose words alone are refused.
        for (const Given& g : given) {
            // No words were read for this keyword, so the complaint cannot come from it.
            if (g.first_word == g.end_word) continue;
            try {
                // Reads this keyword's words alone on the same base and drops the result: only
                // whether it throws matters.
                Settings::from_options({words.begin() + static_cast<std::ptrdiff_t>(g.first_word),
                                        words.begin() + static_cast<std::ptrdiff_t>(g.end_word)},
                                       base);
            } catch (const zelkor::Error&) {
                // Raises the outer `error`, not the one just caught, so the text is the complaint
                // about the full set of words.
                raise_settings_error(error, g.name, g.value);
            }
        }
        // Each keyword passed on its own, so only the combination is refused and no keyword is
        // named.
        raise_settings_error(error, "", py::none());
    }
    // Written after the parse and straight into the member, since no word could say it:
    // replace(min_distance=0) on settings that hold 200 puts 0 in its place.
    for (const auto& [field, zero] : defaults) settings.*(field->number) = zero;
    return settings;
}

// Goes the opposite way to with_values. Where 100 is not the default number of rounds, rounds=100
// with permutate=True gives "-r", "100", "-P"; settings equal to the defaults in every field give
// a list without number or formula words.
std::vector<std::string> option_words(const Settings& settings) {
    const Settings defaults;
    std::vector<std::string> words;
    for (const Field& field : kFields) {
        switch (field.kind) {
            case FieldKind::Number:
                // A zero that has no word on the command line is left out even where it differs
                // from the default.
                if (settings.*(field.number) != defaults.*(field.number) &&
                    !(field.zero_is_default && settings.*(field.number) == 0)) {
                    words.push_back(option_word(field.letter));
                    words.push_back(std::to_string(settings.*(field.number)));
                }
                break;
            case FieldKind::Toggle:
                // A single word switches the toggle on; a toggle that is off adds nothing.
                if (settings.*(field.toggle)) words.push_back(option_word(field.letter));
                break;
            case FieldKind::Text:
                if (settings.formula != defaults.formula) {
                    words.push_back(option_word(field.letter));
                    words.push_back(settings.formula);
                }
                break;
        }
    }
    return words;
}

// Gives the text of a constructor call with only the fields that differ from the defaults, such as
// "zelkor.Settings(rounds=100, permutate=True)", or "zelkor.Settings()" when none does.
std::string settings_repr(const Settings& settings) {
    const Settings defaults;
    std::ostringstream text;
    text << "zelkor.Settings(";
    bool first = true;
    // Puts the comma in front of every field but the first, as it is not known in advance which
    // field will be the last one printed.
    auto separate = [&] {
        if (!first) text << ", ";
        first = false;
    };
    for (const Field& field : kFields) {
        switch (field.kind) {
            case FieldKind::Number:
                // Unlike option_words, this has no exception for zero, because 0 is a valid
                // keyword value even where it has no option word.
                if (settings.*(field.number) != defaults.*(field.number)) {
                    separate();
                    text << field.name << "=" << settings.*(field.number);
                }
                break;
            case FieldKind::Toggle:
                if (settings.*(field.toggle) != defaults.*(field.toggle)) {
                    separate();
                    text << field.name << "=" << (settings.*(field.toggle) ? "True" : "False");
                }
                break;
            case FieldKind::Text:
                if (settings.formula != defaults.formula) {
                    separate();
                    // Python's repr adds the quotes and escapes the lone surrogates to_text may
                    // have made, so the result can be converted to UTF-8.
                    text << field.name << "="
                         << py::repr(to_text(settings.formula)).cast<std::string>();
                }
                break;
        }
    }
    text << ")";
    return text.str();
}

// Fields at their default are stored too, so a pickle keeps its values even if a default changes
// later.
py::dict settings_state(const Settings& settings) {
    py::dict state;
    for (const Field& field : kFields) {
        switch (field.kind) {
            case FieldKind::Number: state[field.name] = settings.*(field.number); break;
            case FieldKind::Toggle: state[field.name] = settings.*(field.toggle); break;
            case FieldKind::Text: state[field.name] = to_text(settings.formula); break;
        }
    }
    return state;
}

// A pickled state is taken as it was written: no options are read again
// (a battle checks the settings it plays).
Settings settings_from_state(const py::dict& state) {
    Settings settings;
    for (const Field& field : kFields) {
        // Every field must be present; none is filled in from the defaults.
        if (!state.contains(field.name))
            throw py::value_error(std::string("Settings state lacks ") + field.name);
        py::handle value = state[field.name];
        switch (field.kind) {
            case FieldKind::Number:
                // The bounds are those of int32_t, so the cast cannot change the value.
                settings.*(field.number) =
                    static_cast<int32_t>(int_argument(value, field.name, INT32_MIN, INT32_MAX));
                break;
            case FieldKind::Toggle:
                if (!PyBool_Check(value.ptr()))
                    throw py::type_error(std::string(field.name) + " must be a bool, not " +
                                         type_name(value));
                // True and False are single objects in Python, so after the type check comparing
                // the pointer is enough.
                settings.*(field.toggle) = value.ptr() == Py_True;
                break;
            case FieldKind::Text: settings.formula = from_text(value, field.name); break;
        }
    }
    // The loop has found all 12 names by now, so a different size can only mean extra entries: 13
    // entries are the 12 fields and one unknown.
    if (state.size() != kFields.size()) throw py::value_error("Settings state has unknown fields");
    return settings;
}

std::vector<std::string> word_list(const py::handle words) {
    // A str is iterable too, and "-r" would be taken as the two words "-" and "r". Any other
    // iterable is allowed, a generator included; a bytes object passes here but yields ints, which
    // the loop refuses.
    if (PyUnicode_Check(words.ptr()) || !py::isinstance<py::iterable>(words))
        throw py::type_error("words must be a list of str, not " + type_name(words));
    std::vector<std::string> list;
    for (py::handle word : py::reinterpret_borrow<py::iterable>(words)) {
        if (!PyUnicode_Check(word.ptr()))
            throw py::type_error("words must be str, not " + type_name(word));
        list.push_back(from_text(word, "word"));
    }
    return list;
}

}  // namespace

void bind_settings(py::module_& module) {
    py::class_<Settings> settings(module, "Settings", R"doc(
The battle settings, with the command line's names and meaning.

    Settings(rounds=100, fixed_series=True)
    Settings.from_options(["-@", "presets/94nop.opt", "-r", "100"])
    Settings.preset("94nop", rounds=100)

Fields: core_size (-s), cycles (-c), processes (-p), max_length (-l),
min_distance (-d, 0: same as max_length), pspace_size (-S, 0: derived),
rounds (-r), fixed_series (-f), fixed_position (-F, 0: none), permutate (-P),
icws88 (-8), formula (-=). Settings are immutable; replace() makes a changed
copy. A value the command line refuses raises SettingsError (a ValueError)
with the program's complaint.)doc");

    // The second __eq__ is tried when the other operand is not a Settings: NotImplemented lets
    // Python try the other side and then settle on False, where a lone overload would raise
    // TypeError. The hash is built from the option words, so equal fields hash alike; settings
    // that differ may share a hash, and __eq__ tells them apart. pybind11 makes a class with
    // __eq__ but no __hash__ unhashable.
    settings
        .def(py::init([](const py::kwargs& values) {
                 return with_values(Settings{}, values, "Settings");
             }),
             "Settings(**fields): the program's defaults with the fields given.")
        .def_static(
            "from_options",
            [](py::handle words, std::optional<Settings> base) {
                const std::vector<std::string> list = word_list(words);
                return base ? Settings::from_options(list, *base) : Settings::from_options(list);
            },
            py::arg("words"), py::arg("base") = py::none(),
            "Settings from zelkor's own option words, read by the program's option code "
            "(options files with \"-@\" included). With base, the words change base.")
        .def(
            "replace",
            [](const Settings& self, const py::kwargs& values) {
                return with_values(self, values, "replace");
            },
            "A copy with the fields given changed.")
        .def("checked", &Settings::checked, py::arg("warriors") = 2,
             "These settings for a battle of `warriors` warriors with the derived values filled "
             "in, after the program's checks; raises SettingsError with every failed check's "
             "complaint.")
        .def("options", &option_words,
             "The option words that give these settings (only those that differ from the "
             "defaults).")
        .def("__repr__", checked_repr<Settings>(&settings_repr))
        .def("__eq__", [](const Settings& self, const Settings& other) { return self == other; })
        .def("__eq__",
             [](const Settings&, py::handle) {
                 return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             })
        .def("__hash__",
             [](const Settings& self) { return py::hash(py::tuple(py::cast(option_words(self)))); })
        .def(py::pickle([](const Settings& self) { return settings_state(self); },
                        [](const py::dict& state) { return settings_from_state(state); }))
        .def("__copy__", [](const Settings& self) { return self; })
        .def("__deepcopy__", [](const Settings& self, py::handle) { return self; });

    // The properties have no setter, so assigning to a field raises AttributeError. That keeps a
    // Settings used as a dict key from changing its hash.
    for (const Field& field : kFields) {
        switch (field.kind) {
            case FieldKind::Number: {
                // Copied so that the lambda, which lives as long as the class, captures the member
                // pointer by value and not the loop variable.
                const auto member = field.number;
                settings.def_property_readonly(
                    field.name, [member](const Settings& self) { return self.*member; });
                break;
            }
            case FieldKind::Toggle: {
                const auto member = field.toggle;
                settings.def_property_readonly(
                    field.name, [member](const Settings& self) { return self.*member; });
                break;
            }
            case FieldKind::Text:
                settings.def_property_readonly(
                    field.name, [](const Settings& self) { return to_text(self.formula); });
                break;
        }
    }
}

}  // namespace zelkor_python
