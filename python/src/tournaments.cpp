// zelkor.tournament and its parts (tournament_pairs, play_pairs, rank), and
// the compact tables their pairs live in: a tournament of a million pairs is
// a few flat integer arrays (numpy arrays when numpy is present), never a
// million Python objects. Pairs play on the library's threads with the GIL
// released; the calling thread keeps watching for Ctrl-C and stops the run
// when it comes.
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "binding.h"

namespace zelkor_python {

using zelkor::PairOutcome;
using zelkor::Settings;
using zelkor::Standing;
using zelkor::Warrior;
using PairList = std::vector<std::pair<int32_t, int32_t>>;

namespace {

// A read-only matrix of 32-bit integers with named columns. Python sees it
// through the buffer protocol (numpy.asarray gives a view without copying)
// and as a sequence of row tuples.
struct Table {
    // The cells form one flat array whose size is a multiple of the number of columns; the code
    // that builds tables keeps to that, since rows() would silently drop a remainder. With 5
    // columns and 10 cells there are 2 rows, and row(1) starts at cells[5].
    std::vector<std::string> columns;
    std::vector<int32_t> cells;  // row after row

    size_t width() const { return columns.size(); }
    // A table without columns has no rows, which also keeps the division away from zero.
    size_t rows() const { return width() == 0 ? 0 : cells.size() / width(); }
    // Does no range check: callers pass an index below rows().
    const int32_t* row(size_t index) const { return cells.data() + index * width(); }
};

}  // namespace
}  // namespace zelkor_python

namespace pybind11::detail {
// The specialisation has to stand in pybind11's own namespace and come before the first cast of a
// Table, because a template may not be specialised after it has been instantiated. That is why the
// anonymous namespace is closed and opened again around it.
template <>
class type_caster<zelkor_python::Table> : public initialised_caster<zelkor_python::Table> {};
}  // namespace pybind11::detail

namespace zelkor_python {
namespace {

// These names give the cell order of a row, so pair_table and outcome_table must push their values
// in just this order.
const std::vector<std::string> kPairColumns = {"i", "j"};
// Also given to table_from_bytes when a Tournament is unpickled: a pickled run holds the cells
// alone, and the five names here set how many cells make a row.
const std::vector<std::string> kOutcomeColumns = {"i", "j", "wins_i", "wins_j", "ties"};

// The bare type name without its module, for error messages: "float" for 1.5.
std::string type_name(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// numpy when it can be imported, else None: decided by the first import
// that finishes, for the rest of the process. An import that fails with an
// error (ImportError, or a numpy that breaks while loading) means no numpy;
// one cut short by KeyboardInterrupt, SystemExit or the like decides nothing
// and comes through, so the next table tries again. Cached under the GIL
// alone: a C++ static's guard would deadlock with a thread that waits for it
// while holding the GIL the import gives up.
py::object numpy_module() {
    // A plain pointer rather than a static py::object, so no destructor drops the reference at
    // exit, when the interpreter may already be gone.
    static PyObject* numpy = nullptr;  // a reference kept for the process
    if (numpy == nullptr) {
        py::object found = py::none();
        try {
            found = py::module_::import("numpy");
        } catch (py::error_already_set& failure) {
            // KeyboardInterrupt and SystemExit derive from BaseException but not from Exception,
            // so they fail this match and are thrown on with the cache still unset.
            if (!failure.matches(PyExc_Exception)) throw;
        }
        // The import can give up the GIL, so another thread may have filled the cache meanwhile.
        // The first answer stays, and a later one is dropped with its reference when found goes
        // out of scope.
        if (numpy == nullptr) numpy = found.release().ptr();
    }
    return py::reinterpret_borrow<py::object>(numpy);
}

// A table as the module hands it out: a read-only numpy view of it when
// numpy is present, else the Table itself.
py::object as_array(std::shared_ptr<Table> table) {
    // The Python object shares the Table through its shared_ptr and copies no cells. A numpy view
    // in turn holds a reference to this object, so an array remains valid after the Tournament it
    // came from is gone.
    py::object object = py::cast(std::move(table));
    py::object numpy = numpy_module();
    if (numpy.is_none()) return object;
    return numpy.attr("asarray")(object);
}

// Seeds are 64-bit and do not fit a Table's 32-bit cells, so they travel as an array of their own.
// The values are copied into a bytes object that the numpy array keeps alive, so the vector may go
// away afterwards. Both "q" and "int64" rely on Seed being an 8-byte integer.
py::object seed_array(const std::vector<zelkor::Seed>& seeds) {
    py::bytes bytes(reinterpret_cast<const char*>(seeds.data()),
                    seeds.size() * sizeof(zelkor::Seed));
    py::object numpy = numpy_module();
    if (numpy.is_none()) return py::module_::import("array").attr("array")("q", bytes);
    return numpy.attr("frombuffer")(bytes, "int64");
}

// One integer of a buffer, of any integer type numpy or array.array use.
int64_t buffer_cell(const char* cell, py::ssize_t itemsize, bool is_signed, const char* what) {
    // The size in bytes picks the type, not the format letter, because a letter such as l means 4
    // bytes on some platforms and 8 on others.
    switch (itemsize) {
        case 1:
            return is_signed ? *reinterpret_cast<const int8_t*>(cell)
                             : *reinterpret_cast<const uint8_t*>(cell);
        case 2:
            return is_signed ? *reinterpret_cast<const int16_t*>(cell)
                             : *reinterpret_cast<const uint16_t*>(cell);
        case 4:
            return is_signed ? *reinterpret_cast<const int32_t*>(cell)
                             : *reinterpret_cast<const uint32_t*>(cell);
        case 8: {
            uint64_t raw = 0;
            std::memcpy(&raw, cell, sizeof raw);
            // An unsigned value above INT64_MAX is clamped to INT64_MAX instead of wrapping to a
            // negative number. In a row of pairs or outcomes the clamped value is still far too
            // large, so the range checks of pair_list and outcome_list refuse it.
            return is_signed || raw <= INT64_MAX ? static_cast<int64_t>(raw) : INT64_MAX;
        }
        default:
            throw py::type_error(std::string(what) + " has integers of " +
                                 std::to_string(itemsize) + " bytes");
    }
}

// An int, or anything that stands for one (numpy's integer scalars).
int64_t int_cell(py::handle cell, const char* what) {
    // bool is a subclass of int in Python and would pass as 0 or 1, so it is refused by name. A
    // float has no __index__ and is refused by the second test, even when it is a whole number
    // such as 2.0.
    if (PyBool_Check(cell.ptr()) || !PyIndex_Check(cell.ptr()))
        throw py::type_error(std::string(what) + " must hold ints, not " + type_name(cell));
    // PyNumber_Index returns a new reference, hence steal; it can also run Python code of the
    // object's class, whose exception is passed on.
    py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(cell.ptr()));
    if (!number) throw py::error_already_set();
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // On overflow the call returns -1 and sets no Python error, so the flag must be looked at
    // first. Clamping works as in buffer_cell: 2**70 becomes INT64_MAX, which a caller's range
    // check then refuses with its own message.
    return overflow > 0 ? INT64_MAX : overflow < 0 ? INT64_MIN : value;
}

// Integers from a Table, from any buffer of integers (numpy arrays of any
// integer type, array.array) or from sequences: `width` columns, or a plain
// list of integers when `width` is 0.
std::vector<int64_t> integer_cells(py::handle values, size_t width, const char* what) {
    // Whatever form the input has, the result is flat and row after row: cell (r, c) is at r *
    // width + c. The rows (0, 1) and (0, 2) give 0, 1, 0, 2. Callers step through it by width
    // without further checks, so every branch below must return whole rows or throw.
    std::vector<int64_t> cells;
    if (py::isinstance<Table>(values)) {
        const Table& table = module_value<Table>(values, what, "zelkor.Table");
        if (table.width() != width)
            throw py::value_error(std::string(what) + " must have " + std::to_string(width) +
                                  " columns, not " + std::to_string(table.width()));
        // Widens the 32-bit cells to 64 bits, so that callers handle one type whatever the source
        // was.
        cells.assign(table.cells.begin(), table.cells.end());
        return cells;
    }
    if (PyObject_CheckBuffer(values.ptr()) && !PyBytes_Check(values.ptr()) &&
        !PyByteArray_Check(values.ptr())) {
        py::buffer_info info = py::reinterpret_borrow<py::buffer>(values).request();
        // The last character of a buffer format is its type letter, after any byte-order mark. A
        // buffer without a format gets a letter that is not in the list below and is refused as
        // not being integers.
        const char kind = info.format.empty() ? '?' : info.format.back();
        const bool integer = std::string("bBhHiIlLqQ").find(kind) != std::string::npos;
        const py::ssize_t dimensions = width == 0 ? 1 : 2;
        // An integer array with no rows is accepted whatever its number of dimensions, so an array
        // of shape (0,) passes for no pairs. It returns before shape[1] is read, which a
        // one-dimensional array does not have.
        const bool empty = info.ndim >= 1 && info.shape[0] == 0;
        if (!integer || (info.ndim != dimensions && !empty))
            throw py::type_error(std::string(what) + " must be a " + (width == 0 ? "1" : "2") +
                                 "-dimensional array of integers");
        if (empty) return cells;
        if (width != 0 && static_cast<size_t>(info.shape[1]) != width)
            throw py::value_error(std::string(what) + " must have " + std::to_string(width) +
                                  " columns, not " + std::to_string(info.shape[1]));
        // In these format letters lower case means signed and upper case unsigned: i against I, q
        // against Q.
        const bool is_signed = std::islower(static_cast<unsigned char>(kind)) != 0;
        const py::ssize_t columns = width == 0 ? 1 : info.shape[1];
        cells.reserve(static_cast<size_t>(info.shape[0] * columns));
        // Each cell is reached through the strides, not by counting items, so sliced, reversed or
        // transposed numpy arrays read correctly. In a plain int32 array of two columns the
        // strides are 8 and 4 bytes, and cell (3, 1) lies at byte 28.
        for (py::ssize_t r = 0; r < info.shape[0]; ++r)
            for (py::ssize_t c = 0; c < columns; ++c)
                cells.push_back(buffer_cell(static_cast<const char*>(info.ptr) +
                                                r * info.strides[0] +
                                                (width == 0 ? 0 : c * info.strides[1]),
                                            info.itemsize, is_signed, what));
        return cells;
    }
    // A str is iterable and would give one-character strings, so it is refused here with a message
    // about the whole argument instead of one about its first letter.
    if (!py::isinstance<py::iterable>(values) || PyUnicode_Check(values.ptr()))
        throw py::type_error(std::string(what) + " must be a sequence, not " + type_name(values));
    // The outer object need only be iterable, so a generator of rows works; each row must be a
    // sequence, because its length is checked before its cells are read.
    for (py::handle row : py::reinterpret_borrow<py::iterable>(values)) {
        if (width == 0) {
            cells.push_back(int_cell(row, what));
            continue;
        }
        // The length test keeps the flat list in whole rows: one row of 3 among rows of 2 would
        // shift every later pair by a cell.
        if (!py::isinstance<py::sequence>(row) || PyUnicode_Check(row.ptr()) ||
            py::len(row) != width)
            throw py::type_error(std::string(what) + " rows must be sequences of " +
                                 std::to_string(width) + " ints");
        for (py::handle cell : py::reinterpret_borrow<py::sequence>(row))
            cells.push_back(int_cell(cell, what));
    }
    return cells;
}

// The pairs to play: indices of two different warriors of a list of `count`.
PairList pair_list(py::handle pairs, size_t count) {
    // The cells are still 64-bit here, so the range test below sees the values as given; narrowing
    // them first could turn a huge index into a valid one.
    const std::vector<int64_t> cells = integer_cells(pairs, 2, "pairs");
    PairList list;
    list.reserve(cells.size() / 2);
    for (size_t k = 0; k < cells.size(); k += 2) {
        const int64_t a = cells[k], b = cells[k + 1];
        // With 4 warriors, (0, 3) passes, while (0, 4), (-1, 2) and (2, 2) are refused. The
        // message counts pairs and not cells: a bad pair starting at cell 6 is pair 3.
        if (a < 0 || b < 0 || a >= static_cast<int64_t>(count) ||
            b >= static_cast<int64_t>(count) || a == b)
            throw py::value_error("pair " + std::to_string(k / 2) + " is (" + std::to_string(a) +
                                  ", " + std::to_string(b) + "); pairs must be (i, j) of two " +
                                  "different warriors, 0 <= i, j < " + std::to_string(count));
        list.emplace_back(static_cast<int32_t>(a), static_cast<int32_t>(b));
    }
    return list;
}

// The way back from outcome_table and outcome_seeds: rows of five numbers and, unless seeds is
// None, one seed for each row in the same order. Indices are checked only for sign and size here,
// since the number of warriors is not known; the function rank compares them with its count.
std::vector<PairOutcome> outcome_list(py::handle rows, py::handle seeds) {
    const std::vector<int64_t> cells = integer_cells(rows, 5, "outcomes");
    std::vector<PairOutcome> outcomes(cells.size() / 5);
    for (size_t k = 0; k < outcomes.size(); ++k) {
        const int64_t* row = cells.data() + 5 * k;
        // Every one of the five numbers must lie in 0 to INT32_MAX, so the casts below lose
        // nothing. Values clamped while reading the cells fail here too.
        for (int c = 0; c < 5; ++c)
            if (row[c] < 0 || row[c] > INT32_MAX)
                throw py::value_error("outcome " + std::to_string(k) +
                                      " holds a number out of range");
        // The values follow the order of PairOutcome's fields, and the last one, the seed, stays 0
        // when no seeds are given.
        outcomes[k] = {static_cast<int32_t>(row[0]), static_cast<int32_t>(row[1]),
                       static_cast<int32_t>(row[2]), static_cast<int32_t>(row[3]),
                       static_cast<int32_t>(row[4]), 0};
    }
    if (!seeds.is_none()) {
        const std::vector<int64_t> seed_cells = integer_cells(seeds, 0, "seeds");
        if (seed_cells.size() != outcomes.size())
            throw py::value_error("seeds and outcomes differ in length");
        for (size_t k = 0; k < outcomes.size(); ++k) outcomes[k].seed = seed_cells[k];
    }
    return outcomes;
}

// Flattens the pairs in their given order, so row k of the table is pairs[k].
Table pair_table(const PairList& pairs) {
    Table table{kPairColumns, {}};
    table.cells.reserve(2 * pairs.size());
    for (const auto& [a, b] : pairs) {
        table.cells.push_back(a);
        table.cells.push_back(b);
    }
    return table;
}

// Drops the seeds, which outcome_seeds returns separately. Both walk the outcomes in the same
// order, so row k of the table and seed k belong to one pair.
Table outcome_table(const std::vector<PairOutcome>& outcomes) {
    Table table{kOutcomeColumns, {}};
    table.cells.reserve(5 * outcomes.size());
    for (const PairOutcome& o : outcomes)
        table.cells.insert(table.cells.end(), {o.a, o.b, o.a_wins, o.b_wins, o.ties});
    return table;
}

std::vector<zelkor::Seed> outcome_seeds(const std::vector<PairOutcome>& outcomes) {
    std::vector<zelkor::Seed> seeds;
    seeds.reserve(outcomes.size());
    for (const PairOutcome& o : outcomes) seeds.push_back(o.seed);
    return seeds;
}

// The runner's range for its --jobs: thread counts beyond it only fail to
// start threads.
constexpr int kMostJobs = 4096;

// Callers run this before any thread is started, so a bad count costs no played pairs. The value
// is returned unchanged; 0 is left for the library to interpret.
int jobs_argument(int jobs) {
    if (jobs < 0 || jobs > kMostJobs)
        throw py::value_error("jobs must be 0 (every core) to " + std::to_string(kMostJobs) +
                              ", not " + std::to_string(jobs));
    return jobs;
}

// The progress argument: None or a callable.
py::object progress_argument(py::handle progress) {
    // Checked up front, because play_watched would otherwise fail at its first call of progress.
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be a callable or None, not " + type_name(progress));
    return py::reinterpret_borrow<py::object>(progress);
}

// How a watched run ended: every pair played, or stopped by Ctrl-C with the
// pairs finished by then.
struct WatchedRun {
    std::vector<PairOutcome> outcomes;  // in pair order
    bool interrupted = false;
};

// Plays the pairs on the library's threads with the GIL released. The
// calling thread wakes every tenth of a second to let Python handle signals
// and to call `progress(pairs done, pairs in all)` when more are done (and
// once before the first pair and once after the last). A KeyboardInterrupt
// stops the run (pairs playing finish) and is reported with the outcomes
// finished; any other exception, from a signal handler or from `progress`,
// stops it and is raised once the threads are done.
WatchedRun play_watched(const std::vector<Warrior>& warriors, const PairList& pairs,
                        const Settings& settings, int jobs, zelkor::Seed seed,
                        const py::object& progress) {
    // Set by the calling thread and read by the library through options.stop, so it must be
    // atomic.
    std::atomic<bool> stop{false};
    std::atomic<size_t> finished_pairs{0};
    // Guards done alone. The outcomes and failure need no lock: the runner thread writes them
    // before it ends, and the calling thread reads them only after join.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    WatchedRun run;
    std::exception_ptr failure;
    // Declared outside the scope that releases the GIL, because it holds references to Python
    // objects: it must be destroyed when the GIL is held again.
    std::optional<py::error_already_set> raised;  // what stopped the run from Python
    const size_t total = pairs.size();
    size_t reported = 0;

    auto report = [&](size_t count) {
        reported = count;
        progress(count, total);
    };
    // Runs before any thread exists, so an exception from this first call simply leaves the
    // function with nothing to stop or join.
    if (!progress.is_none()) report(0);

    // The options hold a pointer to stop and a callback that refers to a local counter. That is
    // sound only because the runner is joined before this function goes on to return or throw.
    zelkor::TournamentOptions options;
    options.jobs = jobs;
    options.seed = seed;
    options.stop = &stop;
    // Called during the run, without the GIL, so it may touch nothing of Python: it only counts,
    // and the calling thread turns the count into progress calls.
    if (!progress.is_none())
        options.on_pair = [&](const PairOutcome&) { finished_pairs.fetch_add(1); };
    {
        // From here to the end of the block the calling thread may not touch Python objects except
        // inside the gil_scoped_acquire below.
        py::gil_scoped_release unlocked;
        // play_pairs blocks until the run is over, so it gets a thread of its own and leaves the
        // calling thread free to wake up for signals.
        std::thread runner([&] {
            try {
                run.outcomes = zelkor::play_pairs(warriors, pairs, settings, options);
            } catch (...) {
                // An exception that left a thread's function would end the process, so it is kept
                // here and thrown again on the calling thread.
                failure = std::current_exception();
            }
            // Setting done under the mutex ensures that the waiting thread cannot test it, find it
            // false and then miss the notification.
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            finished.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for returns false after 100 milliseconds without done, which runs the body once,
        // and true as soon as done is set. A run that ends within the first tenth of a second
        // never enters the body.
        while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
            // After the first Python exception the loop only waits for the threads to wind down.
            // Signals are no longer handled and progress is no longer called, so the exception
            // kept is not replaced by a later one.
            if (raised) continue;
            // The mutex is let go while Python code runs: a slow progress call or a wait for the
            // GIL must not hold up the runner when it wants to set done.
            lock.unlock();
            {
                py::gil_scoped_acquire locked;
                try {
                    // Python's signal handlers do not run by themselves while this thread stays in
                    // C++; this call runs those pending and returns nonzero if one raised. Off
                    // Python's main thread it does nothing.
                    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                    const size_t count = finished_pairs.load();
                    // Skipped when no pair has finished since the last call. Several pairs can be
                    // covered by one call: counts may go 0, 37, 90 without the numbers between.
                    if (!progress.is_none() && count != reported) report(count);
                } catch (py::error_already_set& error) {
                    // Moved while the GIL is still held, since the exception owns Python objects.
                    // Only then is the library told to stop.
                    raised = std::move(error);
                    stop = true;
                }
            }
            lock.lock();
        }
        lock.unlock();
        // Joined with the GIL still released and before the scope ends, so all that the runner
        // wrote can be read afterwards without a lock.
        runner.join();
    }
    // An exception from Python goes before one from the library. A KeyboardInterrupt becomes a
    // partial result only if the run itself did not fail: with failure set there are no outcomes
    // to hand over, and the interrupt is raised plainly.
    if (raised) {
        if (raised->matches(PyExc_KeyboardInterrupt) && !failure) {
            run.interrupted = true;
            return run;
        }
        throw std::move(*raised);
    }
    if (failure) std::rethrow_exception(failure);
    // Gives the closing call with done equal to total, unless the loop has already reported that
    // count. For an empty list of pairs the opening report(0) was also the last one, so progress
    // is called once.
    if (!progress.is_none() && reported != total) report(total);
    return run;
}

std::string interrupted_message(size_t finished, size_t total) {
    return "interrupted after " + std::to_string(finished) + " of " + std::to_string(total) +
           " pairs (.partial holds them)";
}

// What zelkor.tournament returns: the played pairs in pair order and the
// standings, with what is needed to tell the run again.
struct TournamentRun {
    Settings settings;
    std::optional<zelkor::Seed> seed;  // none when placement does not use one
    int32_t count = 0;                 // warriors ranked
    int32_t against = 0;               // benchmark warriors after them (0: round robin)
    std::vector<std::string> names;
    std::shared_ptr<Table> outcomes;  // shared with the arrays handed out
    std::vector<zelkor::Seed> seeds;
    py::object seeds_view;  // made on first use
    std::vector<Standing> standings;
};

}  // namespace
}  // namespace zelkor_python

namespace pybind11::detail {
template <>
class type_caster<zelkor_python::TournamentRun>
    : public initialised_caster<zelkor_python::TournamentRun> {};
}  // namespace pybind11::detail

namespace zelkor_python {
namespace {

// The rounds come from what checked returns, not straight from the settings. Standings and repr
// both go through here, so they agree on the number.
int32_t checked_rounds(const Settings& settings) {
    return settings.checked(2).rounds;
}

// Builds the result from outcomes in whatever number there are, so a finished run, an interrupted
// one and one joined from chunks share this path. The warriors must be the ranked ones first and
// the benchmark ones after them, count and against in number.
TournamentRun make_run(const std::vector<Warrior>& warriors, int32_t count, int32_t against,
                       const Settings& settings, zelkor::Seed seed,
                       const std::vector<PairOutcome>& outcomes) {
    TournamentRun run;
    run.settings = settings;
    // With fixed placement the seed played no part, so it is left out; two such runs then compare
    // equal whatever seed they were started with.
    if (!settings.fixed_series && settings.fixed_position == 0) run.seed = seed;
    run.count = count;
    run.against = against;
    for (const Warrior& w : warriors) run.names.push_back(w.name());
    run.outcomes = std::make_shared<Table>(outcome_table(outcomes));
    run.seeds = outcome_seeds(outcomes);
    // In benchmark mode only the list's warriors are ranked, as the runner
    // ranks them; the benchmark warriors are what they are measured against.
    for (const Standing& standing :
         zelkor::rank(outcomes, count + against, checked_rounds(settings)))
        if (standing.warrior < count) run.standings.push_back(standing);
    return run;
}

TournamentRun play_tournament(py::handle warriors, const Settings& settings, py::handle against,
                              int jobs, py::handle seed, py::handle progress) {
    std::vector<Warrior> list = warrior_list(warriors, "warriors");
    const int32_t count = static_cast<int32_t>(list.size());
    int32_t against_count = 0;
    if (!against.is_none()) {
        const std::vector<Warrior> benchmark = warrior_list(against, "against");
        against_count = static_cast<int32_t>(benchmark.size());
        // Appending gives every warrior one index in a single list: with 3 warriors, the first
        // benchmark warrior is number 3. tournament_pairs and make_run count on this layout.
        list.insert(list.end(), benchmark.begin(), benchmark.end());
    }
    jobs_argument(jobs);
    const zelkor::Seed run_seed = seed_argument(seed).value_or(zelkor::clock_seed());
    const py::object watcher = progress_argument(progress);
    // The value is not used. The call stands here so that settings it rejects raise before any
    // pair is played, and not in make_run when the playing is over.
    checked_rounds(settings);
    const PairList pairs = zelkor::tournament_pairs(count, against_count);
    const WatchedRun played = play_watched(list, pairs, settings, jobs, run_seed, watcher);
    TournamentRun run = make_run(list, count, against_count, settings, run_seed, played.outcomes);
    // The partial run has already been ranked by make_run, over the finished pairs alone. The run
    // is moved into the Python object here, so raise_interrupted has to throw: the return below
    // would hand out an emptied run.
    if (played.interrupted)
        raise_interrupted(py::cast(std::move(run)),
                          interrupted_message(played.outcomes.size(), pairs.size()));
    return run;
}

// The order of these five values is what the ranking property documents; the counts are left to
// the Standing objects.
py::tuple standing_row(const Standing& s) {
    return py::make_tuple(s.warrior, s.score, s.wins_percent, s.losses_percent, s.ties_percent);
}

std::string run_repr(const TournamentRun& run) {
    std::ostringstream text;
    text << "<zelkor.Tournament " << run.count << " warriors";
    if (run.against != 0) text << " against " << run.against;
    text << ", " << run.outcomes->rows() << " pairs, " << checked_rounds(run.settings) << " rounds";
    if (run.seed) text << ", seed " << *run.seed;
    if (!run.standings.empty()) {
        const Standing& best = run.standings.front();
        // A run from a pickle can hold a standing with any index, so the name is looked up only if
        // it exists. A negative index turns into a huge size_t and fails the same test.
        const std::string name = static_cast<size_t>(best.warrior) < run.names.size()
                                     ? run.names[static_cast<size_t>(best.warrior)]
                                     : std::string();
        text << ": best " << py::repr(to_text(name)).cast<std::string>() << " (" << best.warrior
             << ") " << best.score;
    }
    text << ">";
    return text.str();
}

// Pieces of pickle states, refused with TypeError when of the wrong type.
std::string state_bytes(py::handle value, const char* what) {
    if (!PyBytes_Check(value.ptr()))
        throw py::type_error(std::string("pickle state: ") + what + " must be bytes, not " +
                             type_name(value));
    return value.cast<std::string>();
}

py::list state_list(py::handle value, const char* what) {
    // Exactly a list or a subclass of it is accepted, so a str, which would also iterate, cannot
    // pass for a list of names.
    if (!PyList_Check(value.ptr()))
        throw py::type_error(std::string("pickle state: ") + what + " must be a list, not " +
                             type_name(value));
    return py::reinterpret_borrow<py::list>(value);
}

double state_real(py::handle value, const char* what) {
    // An int is accepted as well as a float, but not a bool, which Python counts as an int.
    if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())))
        throw py::type_error(std::string("pickle state: ") + what + " must be a float, not " +
                             type_name(value));
    const double real = PyFloat_AsDouble(value.ptr());
    // -1.0 is both a valid value and the error mark, so the error state decides. An int too large
    // for a double ends here with OverflowError.
    if (real == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return real;
}

int32_t state_int32(py::handle value, const char* what) {
    return static_cast<int32_t>(int_argument(value, what, INT32_MIN, INT32_MAX));
}

// The cells as they lie in memory, without the column names; table_from_bytes reads the same
// layout back once it is told the columns.
py::bytes table_bytes(const Table& table) {
    return py::bytes(reinterpret_cast<const char*>(table.cells.data()),
                     table.cells.size() * sizeof(int32_t));
}

Table table_from_bytes(std::vector<std::string> columns, const std::string& bytes) {
    // The bytes must make whole rows: with 5 columns a row is 20 bytes, so 40 bytes give 2 rows
    // and 44 are refused. The test for no columns comes first because the remainder would
    // otherwise be taken by zero.
    if (columns.empty() || bytes.size() % (sizeof(int32_t) * columns.size()) != 0)
        throw py::value_error("bad Table pickle state");
    Table table{std::move(columns), std::vector<int32_t>(bytes.size() / sizeof(int32_t))};
    // An empty vector may give a null pointer, which memcpy does not allow even for zero bytes.
    if (!bytes.empty()) std::memcpy(table.cells.data(), bytes.data(), bytes.size());
    return table;
}

std::vector<zelkor::Seed> seeds_from_bytes(const std::string& bytes) {
    if (bytes.size() % sizeof(zelkor::Seed) != 0) throw py::value_error("bad seeds state");
    std::vector<zelkor::Seed> seeds(bytes.size() / sizeof(zelkor::Seed));
    if (!bytes.empty()) std::memcpy(seeds.data(), bytes.data(), bytes.size());
    return seeds;
}

// pybind11's buffer handler, kept to be called for tables that hold a value.
getbufferproc pybind11_table_buffer = nullptr;

// pybind11's handler cannot refuse an instance that holds no value (it would
// read a buffer it never got): refused here first, with TypeError.
int table_buffer(PyObject* object, Py_buffer* view, int flags) {
    // Python's C code calls this function directly, through the type's buffer slot, so no C++
    // exception may leave it. The refusal is thrown, caught and turned into a Python error with
    // the return value -1.
    if (!initialised(object, typeid(Table))) {
        // The buffer protocol asks for obj to be null when a request fails, so that the caller
        // releases nothing.
        if (view != nullptr) view->obj = nullptr;
        try {
            raise_not_initialised(object);
        } catch (const py::type_error& error) {
            PyErr_SetString(PyExc_TypeError, error.what());
        }
        return -1;
    }
    return pybind11_table_buffer(object, view, flags);
}

void bind_table(py::module_& module) {
    // Static, because the address handed out must outlive the call that fills the buffer.
    static const int32_t kEmpty = 0;  // a buffer of no rows still needs an address
    py::class_<Table, std::shared_ptr<Table>> table(module, "Table", py::buffer_protocol(), R"doc(
A read-only table of 32-bit integers with named columns (numpy.asarray(table)
views it without copying). Indexing gives a row as a tuple, or a Table for a
slice.)doc");
    table
        .def_buffer([](const Table& t) {
            // Two dimensions, row after row: for 5 columns the strides are 20 bytes from row to
            // row and 4 from cell to cell. The closing true marks the buffer read-only, which is
            // what makes the const_cast acceptable.
            return py::buffer_info(
                const_cast<int32_t*>(t.cells.empty() ? &kEmpty : t.cells.data()), sizeof(int32_t),
                py::format_descriptor<int32_t>::format(), 2,
                {static_cast<py::ssize_t>(t.rows()), static_cast<py::ssize_t>(t.width())},
                {static_cast<py::ssize_t>(t.width() * sizeof(int32_t)),
                 static_cast<py::ssize_t>(sizeof(int32_t))},
                true);
        })
        .def_property_readonly("columns",
                               [](const Table& t) { return py::tuple(py::cast(t.columns)); })
        .def("__len__", &Table::rows)
        .def("__getitem__",
             [](const Table& t, py::ssize_t index) {
                 const auto rows = static_cast<py::ssize_t>(t.rows());
                 // Negative indices count from the end: with 4 rows, -1 becomes 3, and -5 becomes
                 // -1 and is refused. The IndexError also ends a for loop over a Table, since the
                 // class defines no __iter__ and Python then asks for rows 0, 1, 2 and so on.
                 if (index < 0) index += rows;
                 if (index < 0 || index >= rows) throw py::index_error("Table index out of range");
                 py::tuple row(t.width());
                 for (size_t c = 0; c < t.width(); ++c)
                     row[c] = py::int_(t.row(static_cast<size_t>(index))[c]);
                 return row;
             })
        .def("__getitem__",
             [](const Table& t, const py::slice& slice) {
                 size_t start = 0, stop = 0, step = 0, length = 0;
                 // A slice that Python cannot resolve, such as one with step 0, has already set
                 // its error there.
                 if (!slice.compute(t.rows(), &start, &stop, &step, &length))
                     throw py::error_already_set();
                 Table part{t.columns, {}};
                 part.cells.reserve(length * t.width());
                 // A negative step arrives as a very large size_t, and adding it wraps around to
                 // the right row: with 5 rows, [::-2] starts at 4 and visits 4, 2 and 0. The loop
                 // runs by length, so the wrapped value after the last row is never used.
                 for (size_t k = 0; k < length; ++k, start += step)
                     part.cells.insert(part.cells.end(), t.row(start), t.row(start) + t.width());
                 return part;
             })
        .def("tolist",
             [](const Table& t) {
                 py::list rows;
                 for (size_t r = 0; r < t.rows(); ++r) {
                     py::list row;
                     for (size_t c = 0; c < t.width(); ++c) row.append(t.row(r)[c]);
                     rows.append(row);
                 }
                 return rows;
             })
        .def("__eq__", [](const Table& a,
                          const Table& b) { return a.columns == b.columns && a.cells == b.cells; })
        .def("__eq__",
             [](const Table&, py::handle) {
                 // Overloads are tried in the order they are defined, so this one catches whatever
                 // is not a Table. NotImplemented lets Python ask the other operand and in the end
                 // answer False, where a failed overload would raise TypeError.
                 return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             })
        .def("__repr__", checked_repr<Table>([](const Table& t) {
                 std::ostringstream text;
                 text << "<zelkor.Table " << t.rows() << (t.rows() == 1 ? " row" : " rows") << " (";
                 for (size_t c = 0; c < t.width(); ++c) text << (c ? ", " : "") << t.columns[c];
                 text << ")>";
                 return text.str();
             }))
        .def(py::pickle([](const Table& t) { return py::make_tuple(t.columns, table_bytes(t)); },
                        [](const py::tuple& state) {
                            if (state.size() != 2) throw py::value_error("bad Table pickle state");
                            std::vector<std::string> columns;
                            // Columns are pickled from a vector, which becomes a list; a tuple is
                            // taken too. A lone str is refused, as it would be read as one column
                            // for each letter.
                            if (!PyList_Check(state[0].ptr()) && !PyTuple_Check(state[0].ptr()))
                                throw py::type_error("pickle state: columns must be a list");
                            for (py::handle column : state[0]) {
                                if (!PyUnicode_Check(column.ptr()))
                                    throw py::type_error("pickle state: columns must be str");
                                columns.push_back(from_text(column, "column"));
                            }
                            return table_from_bytes(std::move(columns),
                                                    state_bytes(state[1], "cells"));
                        }));
    // Has to come after def_buffer, so that the handler saved is the one pybind11 serves the table
    // with. The slot then points to table_buffer, which passes on to the saved handler.
    auto* type = reinterpret_cast<PyTypeObject*>(table.ptr());
    pybind11_table_buffer = type->tp_as_buffer->bf_getbuffer;
    type->tp_as_buffer->bf_getbuffer = &table_buffer;
}

void bind_standing(py::module_& module) {
    py::class_<Standing>(module, "Standing", R"doc(
A warrior's standing over its pairs. score is the hills' score: the mean over
its opponents of 3 x wins % + ties % (300: won every round).)doc")
        .def_readonly("warrior", &Standing::warrior, "Index into the tournament's warriors.")
        .def_readonly("score", &Standing::score)
        .def_readonly("wins_percent", &Standing::wins_percent)
        .def_readonly("losses_percent", &Standing::losses_percent)
        .def_readonly("ties_percent", &Standing::ties_percent)
        .def_readonly("wins", &Standing::wins)
        .def_readonly("losses", &Standing::losses)
        .def_readonly("ties", &Standing::ties)
        .def_readonly("rounds", &Standing::rounds)
        .def_readonly("opponents", &Standing::opponents)
        .def("__repr__", checked_repr<Standing>([](const Standing& s) {
                 std::ostringstream text;
                 text << "<zelkor.Standing warrior " << s.warrior << ": score " << s.score << ", "
                      << s.wins << "/" << s.ties << "/" << s.losses << " of " << s.rounds
                      << " rounds against " << s.opponents << ">";
                 return text.str();
             }))
        .def("__eq__",
             [](const Standing& a, const Standing& b) {
                 return a.warrior == b.warrior && a.score == b.score &&
                        a.wins_percent == b.wins_percent && a.losses_percent == b.losses_percent &&
                        a.ties_percent == b.ties_percent && a.wins == b.wins &&
                        a.losses == b.losses && a.ties == b.ties && a.rounds == b.rounds &&
                        a.opponents == b.opponents;
             })
        .def(py::pickle(
            [](const Standing& s) {
                return py::make_tuple(s.warrior, s.score, s.wins_percent, s.losses_percent,
                                      s.ties_percent, s.wins, s.losses, s.ties, s.rounds,
                                      s.opponents);
            },
            [](const py::tuple& t) {
                // The positions must match the tuple made above, and Standing's fields are filled
                // in the same order. A new field means changing both sides and this length.
                if (t.size() != 10) throw py::value_error("bad Standing pickle state");
                auto count = [&](size_t k) {
                    return int_argument(t[k], "count", INT64_MIN, INT64_MAX);
                };
                return Standing{state_int32(t[0], "warrior"),
                                state_real(t[1], "score"),
                                state_real(t[2], "wins %"),
                                state_real(t[3], "losses %"),
                                state_real(t[4], "ties %"),
                                count(5),
                                count(6),
                                count(7),
                                count(8),
                                state_int32(t[9], "opponents")};
            }));
}

}  // namespace

void bind_tournaments(py::module_& module) {
    bind_table(module);
    bind_standing(module);

    py::class_<TournamentRun>(module, "Tournament", R"doc(
The result of zelkor.tournament: every pair played, and the standings.

pairs     rows (i, j, wins_i, wins_j, ties), i and j indices into the
          warriors (against warriors follow the others), in pair order: a
          numpy int32 array of shape (pairs, 5) when numpy is present, else
          a zelkor.Table
seeds     each pair's placement seed (0 with fixed series or position)
ranking   (index, hill score, wins %, losses %, ties %), best first (in
          benchmark mode the list's warriors only, not the against ones);
          a row's warrior is names[row[0]] (warriors[row[0]] of the list
          given to tournament())
standings the same as zelkor.Standing objects, with the counts)doc")
        .def_readonly("settings", &TournamentRun::settings)
        .def_readonly("seed", &TournamentRun::seed,
                      "The run's seed (None with fixed series or a fixed position).")
        .def_readonly("count", &TournamentRun::count, "The warriors ranked against each other.")
        .def_readonly("against", &TournamentRun::against,
                      "Benchmark warriors after them (0: a round robin).")
        .def_property_readonly(
            "names",
            [](const TournamentRun& run) {
                py::list names;
                for (const std::string& name : run.names) names.append(to_text(name));
                return names;
            },
            "The warriors' names, by index (the against warriors after the others): "
            "names[row[0]] names a ranking row's warrior.")
        .def_property_readonly(
            "pairs", [](const TournamentRun& run) { return as_array(run.outcomes); },
            "Rows (i, j, wins_i, wins_j, ties), in pair order.")
        .def_property_readonly(
            "seeds",
            [](TournamentRun& run) {
                // The array is built once and kept, so repeated access returns the same object.
                // This is why the getter takes the run as non-const; the cached array is neither
                // compared nor pickled.
                if (!run.seeds_view) run.seeds_view = seed_array(run.seeds);
                return run.seeds_view;
            },
            "Each pair's placement seed (0 with fixed placement).")
        .def_property_readonly(
            "ranking",
            [](const TournamentRun& run) {
                py::list rows;
                for (const Standing& s : run.standings) rows.append(standing_row(s));
                return rows;
            },
            "Rows (index, hill score, wins %, losses %, ties %), best first; the warrior of a "
            "row is t.names[row[0]]:\n\n    for index, score, *_ in t.ranking:\n        "
            "print(t.names[index], score)")
        .def_readonly("standings", &TournamentRun::standings)
        .def("__repr__", checked_repr<TournamentRun>(&run_repr))
        .def("__eq__",
             [](const TournamentRun& a, const TournamentRun& b) {
                 // Standings are left out, as make_run derives them from fields that are compared.
                 // The column names are left out too, because make_run and unpickling both use
                 // kOutcomeColumns.
                 return a.settings == b.settings && a.seed == b.seed && a.count == b.count &&
                        a.against == b.against && a.names == b.names &&
                        a.outcomes->cells == b.outcomes->cells && a.seeds == b.seeds;
             })
        .def("__eq__",
             [](const TournamentRun&, py::handle) {
                 return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             })
        .def(py::pickle(
            [](const TournamentRun& run) {
                py::list names;
                // Names are stored as their raw bytes, not through to_text as the names property
                // shows them.
                for (const std::string& name : run.names) names.append(py::bytes(name));
                return py::make_tuple(run.settings, run.seed, run.count, run.against, names,
                                      table_bytes(*run.outcomes),
                                      py::bytes(reinterpret_cast<const char*>(run.seeds.data()),
                                                run.seeds.size() * sizeof(zelkor::Seed)),
                                      run.standings);
            },
            [](const py::tuple& state) {
                if (state.size() != 8) throw py::value_error("bad Tournament pickle state");
                TournamentRun run;
                run.settings = module_value<Settings>(state[0], "settings", "zelkor.Settings");
                // The pickled seed is None when placement used none, and reading it back leaves
                // the optional empty.
                run.seed = seed_argument(state[1]);
                run.count = static_cast<int32_t>(int_argument(state[2], "count", 0, INT32_MAX));
                run.against = static_cast<int32_t>(int_argument(state[3], "against", 0, INT32_MAX));
                for (py::handle name : state_list(state[4], "names"))
                    run.names.push_back(from_text(name, "name"));
                run.outcomes = std::make_shared<Table>(
                    table_from_bytes(kOutcomeColumns, state_bytes(state[5], "pairs")));
                run.seeds = seeds_from_bytes(state_bytes(state[6], "seeds"));
                // Seed k belongs to row k, so differing lengths mean a broken state: with 3 rows
                // there must be 3 seeds.
                if (run.seeds.size() != run.outcomes->rows())
                    throw py::value_error("bad Tournament pickle state: seeds and pairs differ");
                for (py::handle standing : state_list(state[7], "standings"))
                    run.standings.push_back(
                        module_value<Standing>(standing, "standing", "zelkor.Standing"));
                return run;
            }));

    module.def("tournament", &play_tournament, py::arg("warriors"), py::arg("settings"),
               py::arg("against") = py::none(), py::arg("jobs") = 0, py::arg("seed") = py::none(),
               py::arg("progress") = py::none(),
               R"doc(
Plays every pair of `warriors` (a round robin), or with `against` each of
`warriors` against each of `against` (benchmark mode), as two-warrior
battles under `settings` on `jobs` threads (0: every core), with the GIL
released. A pair's placement seed comes from the run's `seed` (0 to
4294967295; None: the clock's second) and the two warriors' sources, so its
result does not depend on jobs, order or company. Returns a Tournament.

`progress(done, total)`, if given, is called on the calling thread with the
pairs finished and the pairs in all: once before the first pair, about ten
times a second while more finish, and once with done == total at the end;
what it raises stops the run and comes through. Ctrl-C stops the run (the
pairs playing finish) and raises TournamentInterrupted, a KeyboardInterrupt
whose .partial is the Tournament of the pairs finished.)doc");

    module.def(
        "tournament_pairs",
        [](int32_t count, int32_t against) {
            if (count < 0 || against < 0)
                throw py::value_error("count and against must not be negative");
            return as_array(
                std::make_shared<Table>(pair_table(zelkor::tournament_pairs(count, against))));
        },
        py::arg("count"), py::arg("against") = 0, R"doc(
The pairs zelkor.tournament plays, as rows (i, j): every two of `count`
warriors once, or with `against`, each of the first `count` against each of
the `against` after them.)doc");

    module.def(
        "play_pairs",
        [](py::handle warriors, py::handle pairs, const Settings& settings, int jobs,
           py::handle seed, py::handle progress) {
            const std::vector<Warrior> list = warrior_list(warriors, "warriors");
            // Pairs are checked against the length of the list before anything is played, so the
            // threads never see an index outside it.
            const PairList pair_rows = pair_list(pairs, list.size());
            jobs_argument(jobs);
            const zelkor::Seed run_seed = seed_argument(seed).value_or(zelkor::clock_seed());
            const py::object watcher = progress_argument(progress);
            const WatchedRun played =
                play_watched(list, pair_rows, settings, jobs, run_seed, watcher);
            // Built before looking at interrupted, so that .partial has the same form as the
            // normal return value, only with fewer rows.
            py::tuple result =
                py::make_tuple(as_array(std::make_shared<Table>(outcome_table(played.outcomes))),
                               seed_array(outcome_seeds(played.outcomes)));
            if (played.interrupted)
                raise_interrupted(result,
                                  interrupted_message(played.outcomes.size(), pair_rows.size()));
            return result;
        },
        py::arg("warriors"), py::arg("pairs"), py::arg("settings"), py::arg("jobs") = 0,
        py::arg("seed") = py::none(), py::arg("progress") = py::none(), R"doc(
Plays the given pairs (rows (i, j) of indices into `warriors`, i < j) as
zelkor.tournament does, and returns (outcomes, seeds): rows (i, j, wins_i,
wins_j, ties) in the order of `pairs`, and each pair's seed. Chunks of a
tournament played apart, with the same run seed, join into the same result.
`progress` and Ctrl-C as for tournament(); TournamentInterrupted's .partial
is then (outcomes, seeds) of the pairs finished, in the order of `pairs`.)doc");

    module.def(
        "rank",
        [](py::handle outcomes, int32_t count, int32_t rounds) {
            if (count < 0 || rounds < 0)
                throw py::value_error("count and rounds must not be negative");
            const std::vector<PairOutcome> list = outcome_list(outcomes, py::none());
            // Only the upper end is tested here: outcome_list has already refused negative
            // indices.
            for (const PairOutcome& o : list)
                if (o.a >= count || o.b >= count)
                    throw py::value_error("outcomes name warriors beyond count");
            return zelkor::rank(list, count, rounds);
        },
        py::arg("outcomes"), py::arg("count"), py::arg("rounds"), R"doc(
Standings of warriors 0 .. count - 1 from outcome rows (i, j, wins_i,
wins_j, ties) of `rounds`-round pairs, best first.)doc");

    module.def(
        "_join_tournament",
        [](const py::list& parts, py::handle warriors, int32_t count, int32_t against,
           const Settings& settings, py::handle seed_value) {
            const std::vector<Warrior> list = warrior_list(warriors, "warriors");
            // Added as 64-bit numbers, since two large int32 values would overflow: 2147483647 + 1
            // does not fit.
            if (count < 0 || against < 0 ||
                static_cast<int64_t>(count) + against != static_cast<int64_t>(list.size()))
                throw py::value_error("count and against must add up to the warriors");
            // None would give an empty optional, and the dereference on the next line needs a
            // value. A joined run has no clock second to fall back on, as its chunks were played
            // with a seed already chosen.
            if (seed_value.is_none()) throw py::type_error("seed must be an int");
            const zelkor::Seed seed = *seed_argument(seed_value);
            std::vector<PairOutcome> outcomes;
            for (py::handle part : parts) {
                if (!PyTuple_Check(part.ptr()) || py::len(part) != 2)
                    throw py::type_error("a part is (outcomes, seeds)");
                const py::tuple pair = py::reinterpret_borrow<py::tuple>(part);
                // Checks that a part has as many seeds as rows. Parts are appended in the order
                // given, so the caller must pass them in pair order for the result to equal a run
                // played in one go.
                std::vector<PairOutcome> chunk = outcome_list(pair[0], pair[1]);
                outcomes.insert(outcomes.end(), chunk.begin(), chunk.end());
            }
            return make_run(list, count, against, settings, seed, outcomes);
        },
        "Joins the parts of a tournament played in chunks (zelkor.distributed).");

    module.def("clock_seed", &zelkor::clock_seed,
               "The current clock second, as zelkor would seed from it.");
    module.def(
        "pair_seed",
        [](py::handle run_seed, uint64_t first, uint64_t second) {
            // Unlike tournament and play_pairs there is no fallback to the clock here, so None is
            // refused before the optional is dereferenced.
            if (run_seed.is_none()) throw py::type_error("run_seed must be an int, not None");
            return zelkor::pair_seed(*seed_argument(run_seed), first, second);
        },
        py::arg("run_seed"), py::arg("first_identity"), py::arg("second_identity"),
        "The placement seed of a pair from the run's seed and two source hashes.");
}

}  // namespace zelkor_python
