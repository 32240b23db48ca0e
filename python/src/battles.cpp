// zelkor.battle, zelkor.play_pair and zelkor.BattleResult. Battles play with
// the GIL released, on a battle context kept per thread, so that Python
// threads play at once and a thread's battles allocate nothing beyond their
// results.
#include <pybind11/stl.h>

#include <sstream>

#include "binding.h"

namespace zelkor_python {

namespace {

using zelkor::BattleResult;
using zelkor::Settings;
using zelkor::Warrior;
using zelkor::WarriorOutcome;

// The calling thread's battle context, made on its first battle.
zelkor::Battle& thread_battle() {
    // One context per thread means two threads never share a Battle, so play can run without a
    // lock. Callers must use the returned reference on the same thread, as the object is destroyed
    // when its thread ends.
    thread_local zelkor::Battle battle;
    return battle;
}

// Everything that touches Python objects (the list, the seed, the exceptions raised for them)
// comes before the GIL is released. The vector holds Warrior values that share ownership of
// immutable data, so another Python thread may change or drop its own list while the battle runs.
BattleResult play_battle(py::handle warriors, const Settings& settings, py::handle seed) {
    const std::vector<Warrior> list = warrior_list(warriors, "warriors");
    // Checked before the seed is looked at, so a call with both arguments wrong complains about
    // the number of warriors.
    if (list.empty() || list.size() > 36)
        throw py::value_error("a battle takes 1 to 36 warriors, not " +
                              std::to_string(list.size()));
    const std::optional<zelkor::Seed> battle_seed = seed_argument(seed);
    // Stays in effect until the function returns. The BattleResult is plain C++ data and can be
    // built without the GIL; pybind11 converts it after the destructor has taken the lock back. A
    // library exception unwinds through the same destructor, so its translation into a Python
    // error also runs with the GIL held.
    py::gil_scoped_release unlocked;
    return thread_battle().play(list, settings, battle_seed);
}

// The two warriors are typed parameters, so pybind11 refuses any other object with a TypeError
// before the body runs. Only the seed needs converting here, and that must precede the release of
// the GIL.
py::tuple play_pair(const Warrior& a, const Warrior& b, const Settings& settings, py::handle seed) {
    const std::optional<zelkor::Seed> battle_seed = seed_argument(seed);
    zelkor::Battle::PairResult result;
    {
        // The inner block ends the release before make_tuple creates Python objects, which needs
        // the GIL. That is why the result is declared outside the block.
        py::gil_scoped_release unlocked;
        result = thread_battle().play_pair(a, b, settings, battle_seed);
    }
    return py::make_tuple(result.a_wins, result.b_wins, result.ties);
}

// Takes a pointer to a data member, so one template serves the plain counts and the histograms
// alike; a vector member becomes a nested Python list through pybind11/stl.h. Each call builds a
// new list, so changing it in Python leaves the result as it was.
template <typename Member>
py::list per_warrior(const BattleResult& result, Member member) {
    py::list values;
    for (const WarriorOutcome& outcome : result.warriors) values.append(outcome.*member);
    return values;
}

// Goes through to_text because pybind11's own string conversion decodes strictly and would raise
// on a name that is not valid UTF-8.
py::list text_list(const std::vector<std::string>& texts) {
    py::list list;
    for (const std::string& text : texts) list.append(to_text(text));
    return list;
}

// One warrior with one win in one round, scoring 3, gives: <zelkor.BattleResult 1 round: 'Imp'
// 1/0/0 score 3 (wins/ties/losses)>. py::repr adds the quotes and escapes line breaks and the
// surrogates to_text may produce, so the cast back to a UTF-8 string succeeds.
std::string result_repr(const BattleResult& result) {
    std::ostringstream text;
    text << "<zelkor.BattleResult " << result.rounds << (result.rounds == 1 ? " round" : " rounds");
    constexpr size_t kShown = 4;
    for (size_t i = 0; i < result.warriors.size() && i < kShown; ++i) {
        const WarriorOutcome& outcome = result.warriors[i];
        // Names live in a vector of their own, so the index is checked against it as well; a
        // warrior without a name is shown as ''.
        text
            << (i == 0 ? ": " : ", ")
            << py::repr(to_text(i < result.names.size() ? result.names[i] : "")).cast<std::string>()
            << " " << outcome.wins << "/" << outcome.ties << "/" << outcome.losses << " score "
            << outcome.score;
    }
    // With six warriors the first four are written out, followed by ", ... (6 warriors)".
    if (result.warriors.size() > kShown)
        text << ", ... (" << result.warriors.size() << " warriors)";
    text << " (wins/ties/losses)>";
    return text.str();
}

// Both histograms are vectors, so they must agree in length as well as in every element.
bool same_outcome(const WarriorOutcome& a, const WarriorOutcome& b) {
    return a.wins == b.wins && a.ties == b.ties && a.losses == b.losses && a.score == b.score &&
           a.survived == b.survived && a.died == b.died;
}

// Battle order counts: the same warriors listed the other way round make a different result. The
// sizes are compared before the loop, which lets it index both vectors with one counter.
bool same_result(const BattleResult& a, const BattleResult& b) {
    if (!(a.settings == b.settings) || a.rounds != b.rounds || a.cycles != b.cycles ||
        a.names != b.names || a.authors != b.authors || a.warriors.size() != b.warriors.size())
        return false;
    for (size_t i = 0; i < a.warriors.size(); ++i)
        if (!same_outcome(a.warriors[i], b.warriors[i])) return false;
    return true;
}

// The order of this tuple, and of the six values per warrior, is the pickle format.
// result_from_state reads both by position, so a change here must be made there too. Names and
// authors are stored as raw bytes, which needs no decoding and keeps bytes that are not UTF-8.
py::tuple result_state(const BattleResult& result) {
    py::list outcomes, names, authors;
    for (const WarriorOutcome& o : result.warriors)
        outcomes.append(py::make_tuple(o.wins, o.ties, o.losses, o.score, o.survived, o.died));
    for (const std::string& name : result.names) names.append(py::bytes(name));
    for (const std::string& author : result.authors) authors.append(py::bytes(author));
    return py::make_tuple(result.settings, result.rounds, result.cycles, outcomes, names, authors);
}

// Reverses result_state. Tuple sizes are checked before indexing, and an element of the wrong type
// makes its cast throw, so a malformed state raises instead of yielding a half-filled result.
BattleResult result_from_state(const py::tuple& state) {
    if (state.size() != 6) throw py::value_error("bad BattleResult pickle state");
    BattleResult result;
    result.settings = state[0].cast<Settings>();
    result.rounds = state[1].cast<int32_t>();
    result.cycles = state[2].cast<int64_t>();
    for (py::handle item : state[3].cast<py::list>()) {
        const py::tuple o = item.cast<py::tuple>();
        // Six again, but for another reason: these are the fields of one warrior, not the parts of
        // the whole state.
        if (o.size() != 6) throw py::value_error("bad BattleResult pickle state");
        WarriorOutcome outcome;
        outcome.wins = o[0].cast<int32_t>();
        outcome.ties = o[1].cast<int32_t>();
        outcome.losses = o[2].cast<int32_t>();
        outcome.score = o[3].cast<int32_t>();
        outcome.survived = o[4].cast<std::vector<int32_t>>();
        outcome.died = o[5].cast<std::vector<int32_t>>();
        result.warriors.push_back(std::move(outcome));
    }
    for (py::handle name : state[4].cast<py::list>())
        result.names.push_back(from_text(name, "name"));
    for (py::handle author : state[5].cast<py::list>())
        result.authors.push_back(from_text(author, "author"));
    // Warriors, names and authors are parallel vectors in battle order; entry i of each belongs to
    // the same warrior, so their lengths must match.
    if (result.names.size() != result.warriors.size() ||
        result.authors.size() != result.warriors.size())
        throw py::value_error("bad BattleResult pickle state");
    return result;
}

}  // namespace

// No constructor is bound, so Python gets a BattleResult from battle() or by unpickling. The list
// properties are computed afresh on each access; a script that loops over them does better to keep
// the list in a variable.
void bind_battles(py::module_& module) {
    py::class_<BattleResult>(module, "BattleResult", R"doc(
The outcome of a battle: per warrior (in battle order) its wins, ties,
losses and formula score, and the texts zelkor prints for it.)doc")
        .def_readonly("settings", &BattleResult::settings,
                      "The settings as checked for this battle.")
        .def_readonly("rounds", &BattleResult::rounds, "Rounds played.")
        .def_readonly("cycles", &BattleResult::cycles, "Cycles executed over all rounds.")
        .def_property_readonly(
            "names", [](const BattleResult& r) { return text_list(r.names); }, "Warrior names.")
        .def_property_readonly(
            "authors", [](const BattleResult& r) { return text_list(r.authors); },
            "Warrior authors.")
        .def_property_readonly(
            "wins", [](const BattleResult& r) { return per_warrior(r, &WarriorOutcome::wins); },
            "Rounds each warrior alone survived.")
        .def_property_readonly(
            "ties", [](const BattleResult& r) { return per_warrior(r, &WarriorOutcome::ties); },
            "Rounds each warrior survived together with others.")
        .def_property_readonly(
            "losses", [](const BattleResult& r) { return per_warrior(r, &WarriorOutcome::losses); },
            "Rounds each warrior died.")
        .def_property_readonly(
            "scores", [](const BattleResult& r) { return per_warrior(r, &WarriorOutcome::score); },
            "The formula scores zelkor prints.")
        .def_property_readonly(
            "survived",
            [](const BattleResult& r) { return per_warrior(r, &WarriorOutcome::survived); },
            "survived[w][k]: rounds warrior w survived with k others alive.")
        .def_property_readonly(
            "died", [](const BattleResult& r) { return per_warrior(r, &WarriorOutcome::died); },
            "died[w][j - 2]: rounds warrior w died while j warriors were alive.")
        .def(
            "koth", [](const BattleResult& r) { return to_text(r.koth()); },
            "The text zelkor prints with -k.")
        .def(
            "results",
            [](const BattleResult& r, bool sorted) { return to_text(r.results(sorted)); },
            py::arg("sorted") = false,
            "The results text zelkor prints without -k (sorted by score: -o).")
        .def("__len__", [](const BattleResult& r) { return r.warriors.size(); })
        .def("__repr__", &result_repr)
        .def("__eq__", &same_result)
        .def("__eq__",
             [](const BattleResult&, py::handle) {
                 // Overloads are tried in order, so this one catches operands that are not a
                 // BattleResult. NotImplemented lets Python ask the other operand and then fall
                 // back to identity: result == 3 is False, not a TypeError.
                 return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             })
        .def(py::pickle(&result_state, &result_from_state));

    // No call_guard releases the GIL here, since it would cover the whole function, including the
    // part of play_battle that reads Python objects.
    module.def("battle", &play_battle, py::arg("warriors"), py::arg("settings"),
               py::arg("seed") = py::none(), R"doc(
Plays 1 to 36 warriors (the first is zelkor's warrior 1) under `settings` and
returns the BattleResult. `seed` places the warriors as zelkor does when its
clock reads that second (it matters only without fixed_series and
fixed_position); None uses the current second, as zelkor does. The GIL is
released while the battle plays.)doc");

    module.def("play_pair", &play_pair, py::arg("a"), py::arg("b"), py::arg("settings"),
               py::arg("seed") = py::none(), R"doc(
Plays two warriors, a as warrior 1, and returns only (wins of a, wins of b,
ties): the cheapest battle, for scripts that play many.)doc");

    module.def(
        "_set_allocation_limit", &zelkor::set_allocation_limit, py::arg("bytes"),
        "Testing aid: limits the bytes a battle on the calling thread may allocate (0: none).");
}

}  // namespace zelkor_python
