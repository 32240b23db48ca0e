// zelkor.battle, zelkor.play_pair and zelkor.BattleResult. Battles play with
// the GIL released, on a battle context kept per thread, so that Python
// threads play at once and a thread's battles allocate nothing beyond their
// results.
#include <pybind11/stl.h>

#include <chrono>
#include <sstream>

#include "binding.h"

namespace zelkor_python {

namespace {

using zelkor::BattleResult;
using zelkor::Settings;
using zelkor::Warrior;
using zelkor::WarriorOutcome;

using Clock = std::chrono::steady_clock;

// How often a long battle lets Python handle signals (Ctrl-C).
constexpr auto kSignalInterval = std::chrono::milliseconds(100);

// When the calling thread's battle next looks for signals.
thread_local Clock::time_point next_signal_check;

// What the round hook throws when a Python signal handler raised: the
// exception stays pending in the thread's state until the GIL is back.
struct SignalRaised {};

// Between rounds, at most every kSignalInterval: a battle of many long rounds
// can be stopped by Ctrl-C, and a short one never takes the GIL.
void check_signals_between_rounds() {
    // The clock is steady, so a change of the system time neither delays nor hastens the check.
    // With a deadline at 100 ms, rounds ending at 30 and 90 ms return at the next line without
    // touching the GIL; one ending at 130 ms checks and moves the deadline to 230 ms.
    const Clock::time_point now = Clock::now();
    if (now < next_signal_check) return;
    // Set before the GIL is requested, so the interval counts from this round's end and not from
    // the end of a wait for other Python threads.
    next_signal_check = now + kSignalInterval;
    // PyErr_CheckSignals runs Python handlers and needs the GIL, which play_unlocked has given up.
    // On a throw this guard lets go of it again during unwinding, before the outer release guard
    // takes it back.
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) throw SignalRaised{};
}

// The calling thread's battle context, made on its first battle.
zelkor::Battle& thread_battle() {
    // The initializer runs once per thread, so the hook is installed once and stays for later
    // battles. The hook reads the thread's own next_signal_check, so threads do not share a
    // deadline.
    thread_local zelkor::Battle battle = [] {
        zelkor::Battle made;
        made.set_between_rounds(&check_signals_between_rounds);
        return made;
    }();
    return battle;
}

// Plays on the calling thread's context with the GIL released; a signal
// handler's exception (KeyboardInterrupt) ends the battle between rounds.
template <typename Play>
auto play_unlocked(Play play) {
    // Renewed for each battle: a deadline left from an earlier one would usually have passed, and
    // the first round's end would then take the GIL even in a short battle.
    next_signal_check = Clock::now() + kSignalInterval;
    try {
        // The scope of this guard is the try block. It ends before the handler below runs, so the
        // GIL is held again when the pending exception is picked up.
        py::gil_scoped_release unlocked;
        // The result is built while the GIL is still released, so `play` must neither touch Python
        // objects nor return one. The callers pass lambdas that work on C++ values only.
        return play(thread_battle());
    } catch (const SignalRaised&) {
        // error_already_set takes the pending Python exception out of the thread's state, which is
        // why SignalRaised itself carries nothing.
        throw py::error_already_set();
    }
}

// Everything that reads Python objects happens before play_unlocked; from there on the battle uses
// the converted values.
BattleResult play_battle(py::handle warriors, const Settings& settings, py::handle seed) {
    // The vector is the call's own, so another Python thread that changes the caller's list during
    // the battle does not disturb it.
    const std::vector<Warrior> list = warrior_list(warriors, "warriors");
    if (list.empty() || list.size() > 36)
        throw py::value_error("a battle takes 1 to 36 warriors, not " +
                              std::to_string(list.size()));
    const std::optional<zelkor::Seed> battle_seed = seed_argument(seed);
    return play_unlocked(
        [&](zelkor::Battle& battle) { return battle.play(list, settings, battle_seed); });
}

// The warriors are references into the caller's Python objects, which the call's arguments keep
// alive. The tuple is made only after play_unlocked has returned, with the GIL held again.
py::tuple play_pair(const Warrior& a, const Warrior& b, const Settings& settings, py::handle seed) {
    const std::optional<zelkor::Seed> battle_seed = seed_argument(seed);
    const zelkor::Battle::PairResult result = play_unlocked(
        [&](zelkor::Battle& battle) { return battle.play_pair(a, b, settings, battle_seed); });
    return py::make_tuple(result.a_wins, result.b_wins, result.ties);
}

// Reads one field of each outcome through a pointer to member. A count such as wins gives a flat
// list; survived and died are vectors, which pybind11/stl.h turns into inner lists. The list is
// new on each call, so changing it in Python leaves the result as it was.
template <typename Member>
py::list per_warrior(const BattleResult& result, Member member) {
    py::list values;
    for (const WarriorOutcome& outcome : result.warriors) values.append(outcome.*member);
    return values;
}

py::list text_list(const std::vector<std::string>& texts) {
    py::list list;
    for (const std::string& text : texts) list.append(to_text(text));
    return list;
}

// Needs the GIL for py::repr. One round won by the first of two warriors reads like:
// <zelkor.BattleResult 1 round: 'A' 1/0/0 score 3, 'B' 0/0/1 score 0 (wins/ties/losses)>.
std::string result_repr(const BattleResult& result) {
    std::ostringstream text;
    text << "<zelkor.BattleResult " << result.rounds << (result.rounds == 1 ? " round" : " rounds");
    constexpr size_t kShown = 4;
    for (size_t i = 0; i < result.warriors.size() && i < kShown; ++i) {
        const WarriorOutcome& outcome = result.warriors[i];
        text
            << (i == 0 ? ": " : ", ")
            << py::repr(to_text(i < result.names.size() ? result.names[i] : "")).cast<std::string>()
            << " " << outcome.wins << "/" << outcome.ties << "/" << outcome.losses << " score "
            << outcome.score;
    }
    // With 6 warriors, four are written out and ", ... (6 warriors)" follows; with exactly 4
    // nothing is added.
    if (result.warriors.size() > kShown)
        text << ", ... (" << result.warriors.size() << " warriors)";
    text << " (wins/ties/losses)>";
    return text.str();
}

bool same_outcome(const WarriorOutcome& a, const WarriorOutcome& b) {
    return a.wins == b.wins && a.ties == b.ties && a.losses == b.losses && a.score == b.score &&
           a.survived == b.survived && a.died == b.died;
}

bool same_result(const BattleResult& a, const BattleResult& b) {
    // The warrior counts must be compared here, before the loop below indexes both vectors with
    // one index.
    if (!(a.settings == b.settings) || a.rounds != b.rounds || a.cycles != b.cycles ||
        a.names != b.names || a.authors != b.authors || a.warriors.size() != b.warriors.size())
        return false;
    for (size_t i = 0; i < a.warriors.size(); ++i)
        if (!same_outcome(a.warriors[i], b.warriors[i])) return false;
    return true;
}

// The order of the six elements, and of the six in each outcome, is the format result_from_state
// reads by position; change both together. The settings go in as a Python object, so pickling a
// result also pickles its Settings.
py::tuple result_state(const BattleResult& result) {
    py::list outcomes, names, authors;
    for (const WarriorOutcome& o : result.warriors)
        outcomes.append(py::make_tuple(o.wins, o.ties, o.losses, o.score, o.survived, o.died));
    // Bytes rather than text keep a name exactly, even when it is not valid UTF-8.
    for (const std::string& name : result.names) names.append(py::bytes(name));
    for (const std::string& author : result.authors) authors.append(py::bytes(author));
    return py::make_tuple(result.settings, result.rounds, result.cycles, outcomes, names, authors);
}

// A list of a pickle state: TypeError for anything else.
py::list state_list(py::handle value, const char* what) {
    // The check has to come first, since reinterpret_borrow converts without looking at the type.
    if (!PyList_Check(value.ptr()))
        throw py::type_error(std::string("BattleResult pickle state: ") + what + " must be a list");
    return py::reinterpret_borrow<py::list>(value);
}

int32_t state_count(py::handle value, const char* what) {
    // The limits are those of int32_t, so a value within them passes the cast unchanged.
    return static_cast<int32_t>(int_argument(value, what, INT32_MIN, INT32_MAX));
}

std::vector<int32_t> state_counts(py::handle value, const char* what) {
    std::vector<int32_t> counts;
    // The items are borrowed handles; the temporary list lives until the loop ends and keeps them
    // valid.
    for (py::handle item : state_list(value, what)) counts.push_back(state_count(item, what));
    return counts;
}

// Rebuilds a result from what result_state wrote, checking shapes and types on the way because a
// pickle may hold other objects. Nothing is returned until the whole state has been read.
BattleResult result_from_state(const py::tuple& state) {
    if (state.size() != 6) throw py::value_error("bad BattleResult pickle state");
    BattleResult result;
    result.settings = module_value<Settings>(state[0], "settings", "zelkor.Settings");
    result.rounds = state_count(state[1], "rounds");
    result.cycles = int_argument(state[2], "cycles", INT64_MIN, INT64_MAX);
    for (py::handle item : state_list(state[3], "outcomes")) {
        if (!PyTuple_Check(item.ptr()) || py::len(item) != 6)
            throw py::value_error("bad BattleResult pickle state");
        const py::tuple o = py::reinterpret_borrow<py::tuple>(item);
        WarriorOutcome outcome;
        outcome.wins = state_count(o[0], "wins");
        outcome.ties = state_count(o[1], "ties");
        outcome.losses = state_count(o[2], "losses");
        outcome.score = state_count(o[3], "score");
        outcome.survived = state_counts(o[4], "survived");
        outcome.died = state_counts(o[5], "died");
        result.warriors.push_back(std::move(outcome));
    }
    for (py::handle name : state_list(state[4], "names"))
        result.names.push_back(from_text(name, "name"));
    for (py::handle author : state_list(state[5], "authors"))
        result.authors.push_back(from_text(author, "author"));
    // Names and authors belong to warriors by index, so three outcomes with two names are refused.
    if (result.names.size() != result.warriors.size() ||
        result.authors.size() != result.warriors.size())
        throw py::value_error("bad BattleResult pickle state");
    return result;
}

}  // namespace

void bind_battles(py::module_& module) {
    // No constructor is bound: Python gets instances from battle() or by unpickling. The class is
    // registered before the functions so that their generated signatures can show its Python name.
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
        .def("__repr__", checked_repr<BattleResult>(&result_repr))
        .def("__eq__", &same_result)
        .def("__eq__",
             [](const BattleResult&, py::handle) {
                 // Overloads are tried in order, so this one is reached when the other operand is
                 // not a BattleResult. NotImplemented lets Python ask that operand and then fall
                 // back to identity, so comparing with 5 gives False instead of a TypeError.
                 return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             })
        .def(py::pickle(&result_state, &result_from_state));

    // `warriors` and `seed` arrive as plain handles and are converted inside play_battle, not by
    // pybind11's own argument matching.
    module.def("battle", &play_battle, py::arg("warriors"), py::arg("settings"),
               py::arg("seed") = py::none(), R"doc(
Plays 1 to 36 warriors (the first is zelkor's warrior 1) under `settings` and
returns the BattleResult. `seed` places the warriors as zelkor does when its
clock reads that second (it matters only without fixed_series and
fixed_position), 0 to 4294967295; None uses the current second, as zelkor
does. The GIL is released while the battle plays; Ctrl-C stops it between
rounds (KeyboardInterrupt).)doc");

    module.def("play_pair", &play_pair, py::arg("a"), py::arg("b"), py::arg("settings"),
               py::arg("seed") = py::none(), R"doc(
Plays two warriors, a as warrior 1, and returns only (wins of a, wins of b,
ties): the cheapest battle, for scripts that play many.)doc");

    // A battle plays on the thread that calls it, so the limit has to be set from that same
    // thread.
    module.def(
        "_set_allocation_limit", &zelkor::set_allocation_limit, py::arg("bytes"),
        "Testing aid: limits the bytes a battle on the calling thread may allocate (0: none).");
}

}  // namespace zelkor_python
