// One run of zelkor-tournament from its arguments to its exit status: the
// options, the results file to continue or start, the warriors, the pairs
// left to play, the play itself on every core, and the reports.
#include "run.h"

#include <zelkor/zelkor.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "interrupt.h"
#include "json_report.h"
#include "presets.h"
#include "progress_bar.h"
#include "ranking_report.h"
#include "results_file.h"
#include "resume.h"
#include "run_summary.h"
#include "warrior_list.h"

namespace tournament {

namespace {

constexpr int STATUS_OK = 0;
constexpr int STATUS_WRITE_FAILED = 1;
constexpr int STATUS_BAD_INPUT = 2;
constexpr int STATUS_BROKEN_WARRIORS = 3;

constexpr const char* PROGRAM = "zelkor-tournament";

// The settings two runs must share for one's rows to count in the other's,
// each with the option that sets it.
std::vector<std::string> setting_differences(const zelkor::Settings& here,
                                             const zelkor::Settings& there) {
    std::vector<std::string> differences;
    // Values are compared as text, with the file's named first: 200 rounds in the file against 100
    // now reads "-r 200 there, 100 here".
    auto compare = [&](const char* option, const std::string& mine, const std::string& theirs) {
        if (mine != theirs)
            differences.push_back(std::string(option) + " " + theirs + " there, " + mine + " here");
    };
    auto number = [](int32_t value) { return std::to_string(value); };
    auto toggle = [](bool value) { return std::string(value ? "on" : "off"); };
    compare("-r", number(here.rounds), number(there.rounds));
    compare("-s", number(here.core_size), number(there.core_size));
    compare("-c", number(here.cycles), number(there.cycles));
    compare("-p", number(here.processes), number(there.processes));
    compare("-l", number(here.max_length), number(there.max_length));
    compare("-d", number(here.min_distance), number(there.min_distance));
    compare("-S", number(here.pspace_size), number(there.pspace_size));
    compare("-f", toggle(here.fixed_series), toggle(there.fixed_series));
    compare("-F", number(here.fixed_position), number(there.fixed_position));
    compare("-P", toggle(here.permutate), toggle(there.permutate));
    compare("-8", toggle(here.icws88), toggle(there.icws88));
    compare("-=", "\"" + here.formula + "\"", "\"" + there.formula + "\"");
    return differences;
}

// Holds only the two streams, which it neither opens nor closes. All other state is local to
// operator(), so an early return from any step releases it.
class Run {
  public:
    Run(FILE* out, FILE* err) : out_(out), err_(err) {}
    int operator()(const std::vector<std::string>& args);

  private:
    // Hands the status back so that a failing step can print and leave in a single return
    // statement.
    int complain(int status, const std::string& message) {
        std::fprintf(err_, "%s: %s\n", PROGRAM, message.c_str());
        return status;
    }
    void note(const std::string& message) {
        std::fprintf(err_, "%s: note: %s\n", PROGRAM, message.c_str());
    }

    FILE* out_;
    FILE* err_;
};

// The order of the steps matters: options, recorded header, settings, seed, warriors and recorded
// rows are all checked before the writer opens the results file. A run refused on any of these
// grounds therefore leaves that file as it was.
int Run::operator()(const std::vector<std::string>& args) {
    const PresetPlaces presets = default_preset_places();
    CommandLine line;
    try {
        line = parse_command_line(args, presets);
    } catch (const UsageError& error) {
        complain(STATUS_BAD_INPUT, error.what());
        std::fprintf(err_, "%s --help lists the options.\n", PROGRAM);
        return STATUS_BAD_INPUT;
    }
    if (line.help) {
        std::fputs(usage_text().c_str(), out_);
        const std::vector<std::string> names = known_presets(presets);
        if (!names.empty()) {
            std::fputs("\nPresets:", out_);
            for (const std::string& name : names) std::fprintf(out_, " %s", name.c_str());
            std::fputs("\n", out_);
        }
        return STATUS_OK;
    }
    if (line.version) {
        std::fprintf(out_, "%s %s\n", PROGRAM, zelkor::version());
        return STATUS_OK;
    }
    // The results file: the one to continue, or a new one that must not
    // exist yet.
    const std::string results_path = !line.resume.empty() ? line.resume : line.csv;
    std::filebuf resumed_file;
    std::optional<ResultsReader> reader;
    std::optional<ResultsHeader> recorded;
    bool results_file_exists = false;
    // With an error code these calls do not throw; a path that cannot be looked at counts as not
    // existing, and the trouble shows when the writer tries to open it.
    std::error_code exists_error;
    if (!results_path.empty())
        results_file_exists = std::filesystem::exists(results_path, exists_error);
    if (results_file_exists && std::filesystem::is_directory(results_path, exists_error))
        return complain(STATUS_BAD_INPUT, results_path + " is a folder, not a results file");
    // The JSON report is written at the very end and would go to the same path as the rows.
    if (!line.json.empty() && line.json == results_path)
        return complain(STATUS_BAD_INPUT, "--json and the results file are both " + line.json);
    // Four cases follow: --resume with a file reads its header, --resume without one starts it, a
    // new results file that already exists is refused, and otherwise there is nothing to do yet.
    if (!line.resume.empty() && results_file_exists) {
        // Binary mode keeps line ends untranslated, which matters because the reader's length is
        // later handed to the writer.
        if (resumed_file.open(results_path, std::ios::in | std::ios::binary) == nullptr)
            return complain(STATUS_BAD_INPUT,
                            "cannot read " + results_path + ": " + std::strerror(errno));
        reader.emplace(resumed_file);
        try {
            // The header may come back empty without an error. recorded then stays none, and the
            // existing file is given a new header further down.
            recorded = reader->read_header();
        } catch (const ResultsFormatError& error) {
            return complain(STATUS_BAD_INPUT, results_path + ": " + error.what());
        }
    } else if (!line.resume.empty()) {
        note(results_path + " does not exist yet; this run starts it");
    } else if (results_file_exists) {
        return complain(STATUS_BAD_INPUT, results_path + " exists; --resume " + results_path +
                                              " continues it (or remove it to start over)");
    }

    // The battle settings: the words in order, from 100 rounds or from what
    // the file records.
    zelkor::Settings base;
    base.rounds = 100;
    // The file's settings replace the 100 rounds as the starting point, so a resumed run without
    // battle options matches the file by itself. Options given on top may only repeat what the
    // file has: for a file of 200 rounds, -r 100 is refused below.
    if (recorded) base = recorded->settings;
    zelkor::Settings settings, checked;
    try {
        settings = zelkor::Settings::from_options(line.battle_words, base);
        // Both versions are kept. settings goes to loading and playing; checked, made for two
        // warriors, serves the comparison, the header, the round count and the reports.
        checked = settings.checked(2);
    } catch (const zelkor::Error& error) {
        std::fputs(error.what(), err_);
        return STATUS_BAD_INPUT;
    }
    // The header is written from checked, so checked is also what has to be compared with it.
    if (recorded) {
        const std::vector<std::string> differences =
            setting_differences(checked, recorded->settings);
        if (!differences.empty()) {
            std::string message = results_path + " was played with other settings:";
            for (const std::string& difference : differences) message += "\n  " + difference;
            message += "\n(without battle options a resumed run takes the file's settings)";
            return complain(STATUS_BAD_INPUT, message);
        }
    }

    if (line.warriors.empty()) {
        complain(STATUS_BAD_INPUT, "no warrior given");
        std::fprintf(err_, "%s --help lists the options.\n", PROGRAM);
        return STATUS_BAD_INPUT;
    }

    // The placement seed: the file's, the one given, or the clock's.
    const bool seeded = !checked.fixed_series && checked.fixed_position == 0;
    std::optional<zelkor::Seed> seed;
    if (seeded) {
        if (recorded && !recorded->seed)
            return complain(STATUS_BAD_INPUT,
                            results_path + " records no seed for seeded placement");
        // Giving the same seed again is accepted. Reading *recorded->seed is possible because the
        // test before it has returned when there is none.
        if (recorded && line.seed && *line.seed != *recorded->seed)
            return complain(STATUS_BAD_INPUT, results_path + " was played with seed " +
                                                  std::to_string(*recorded->seed) + ", not " +
                                                  std::to_string(*line.seed));
        // From here on seed is set exactly when placement is seeded. take_rows() relies on that to
        // choose between its two checks, and the header records even a seed from the clock, so
        // that a later run can continue with it.
        seed = recorded ? *recorded->seed : line.seed ? *line.seed : zelkor::clock_seed();
    } else {
        if (recorded && recorded->seed)
            return complain(STATUS_BAD_INPUT, results_path + " records a seed for fixed placement");
        if (line.seed) note("with -f or -F placement needs no seed; --seed is left unused");
    }

    // The warriors, assembled once.
    const bool benchmark = !line.against.empty();
    const WarriorSet set = load_warriors(line.warriors, line.against, settings, line.jobs, err_);
    // Too few warriors is status 3 when something failed to load and status 2 when too few were
    // named. Two files of which one is broken give 3; a single good file gives 2.
    const int broken_status = set.broken > 0 ? STATUS_BROKEN_WARRIORS : STATUS_BAD_INPUT;
    if (benchmark && (set.main_count == 0 || set.against_count == 0))
        return complain(broken_status,
                        "benchmark mode needs a warrior to play and one to play against");
    if (!benchmark && set.main_count < 2)
        return complain(broken_status, "a round robin needs at least two warriors");

    // The pairs, and those the file already holds.
    const PairLayout layout{set.main_count, benchmark ? set.against_count : 0};
    PairTable table(layout.size());
    if (reader && recorded) {
        try {
            // Reads to the end of the file, so truncated() here and complete_length() below are
            // asked only afterwards.
            const ResumeCounts counts = take_rows(*reader, set, layout, seed, table);
            if (reader->truncated())
                note("the last row of " + results_path +
                     " was cut short; its pair is played again");
            if (counts.repeated > 0)
                note(std::to_string(counts.repeated) + " rows of " + results_path +
                     " repeat others; they count once");
            if (counts.set_aside > 0)
                note(std::to_string(counts.set_aside) + " rows of " + results_path +
                     " are of warriors no longer in the run or since changed: kept in the file, "
                     "left out of the ranking");
        } catch (const ResultsFormatError& error) {
            return complain(STATUS_BAD_INPUT, results_path + ": " + error.what());
        }
    }
    std::vector<std::pair<int32_t, int32_t>> pending;
    {
        // The block lets the full list go once the open pairs are picked from it.
        const std::vector<std::pair<int32_t, int32_t>> all =
            zelkor::tournament_pairs(layout.count, layout.against);
        // The index in this list is used directly as the place in the table, so
        // PairLayout::place() has to number pairs in the order of tournament_pairs(). Changing one
        // without the other would credit results to the wrong pairs.
        for (uint64_t place = 0; place < all.size(); ++place)
            if (!table.known(place)) pending.push_back(all[place]);
    }

    ResultsWriter writer;
    if (!results_path.empty()) {
        const ResultsHeader header{checked, seed};
        // With a recorded header, rows are added after the complete ones. An existing file without
        // a header gets one from length 0; only --resume can lead there, since an existing file
        // was refused otherwise. In the remaining case the file is created.
        const bool opened = recorded ? writer.append(results_path, reader->complete_length())
                            : results_file_exists ? writer.append(results_path, 0, &header)
                                                  : writer.create(results_path, header);
        if (!opened)
            return complain(errno == EEXIST ? STATUS_BAD_INPUT : STATUS_WRITE_FAILED,
                            "cannot write " + results_path + ": " + std::strerror(errno));
    }
    // The reader was built on this buffer and had its last use in complete_length() just above.
    resumed_file.close();
    if (recorded)
        note(results_path + ": " + std::to_string(table.lines.size() - pending.size()) +
             " pairs done, " + std::to_string(pending.size()) + " to play");

    // The play.
    InterruptGuard interrupt;
    ProgressBar bar(err_, !line.quiet && ProgressBar::is_terminal(err_), pending.size(),
                    checked.rounds);
    zelkor::TournamentOptions options;
    options.jobs = line.jobs;
    options.seed = seed;
    options.stop = &interrupt.flag();
    uint64_t played = 0;
    // Takes no lock although played, the table, the writer and the bar are shared, so it relies on
    // calls that do not overlap.
    options.on_pair = [&](const zelkor::PairOutcome& outcome) {
        // Dereferenced without a test: the pairs come from pending, and so from the layout, as
        // long as the outcome keeps their order.
        const uint64_t place = *layout.place(outcome.a, outcome.b);
        table.outcomes[place] = outcome;
        // Any value but 0 makes the pair known; -1 says that it was played now and not read from a
        // line.
        table.lines[place] = -1;
        ++played;
        ResultsRow row;
        row.a = set.files[outcome.a];
        row.b = set.files[outcome.b];
        row.rounds = checked.rounds;
        row.a_wins = outcome.a_wins;
        row.b_wins = outcome.b_wins;
        row.ties = outcome.ties;
        row.seed = outcome.seed;
        // Path and hash together are what take_rows() looks a warrior up by when the file is
        // resumed.
        row.a_hash = set.warriors[outcome.a].source_hash();
        row.b_hash = set.warriors[outcome.b].source_hash();
        row.a_name = set.warriors[outcome.a].name();
        row.b_name = set.warriors[outcome.b].name();
        // Also runs without a results file, when the writer was never opened, so write() and the
        // later close() have to accept that.
        writer.write(row);
        bar.pair_done();
    };
    try {
        // Gets only the open pairs but the whole warrior list, because pairs are indices into it.
        zelkor::play_pairs(set.warriors, pending, settings, options);
    } catch (const zelkor::Error& error) {
        // The bar is ended before anything is printed, here and in the other handler, since both
        // use the same stream.
        bar.finish();
        std::fputs(error.what(), err_);
        return STATUS_BAD_INPUT;
    } catch (const std::runtime_error& error) {
        bar.finish();
        return complain(STATUS_WRITE_FAILED, error.what());
    }
    bar.finish();
    // Closing comes before the interrupt message, so that the advice to resume is given only once
    // the rows are written out.
    if (!writer.close())
        return complain(STATUS_WRITE_FAILED,
                        "cannot write " + results_path + ": " + std::strerror(errno));
    // An interrupted run prints no ranking. SIGINT, signal 2, gives status 130. Without a results
    // file the message names the seed, which would otherwise be lost when it came from the clock.
    if (interrupt.signal_number() != 0) {
        std::string message = "interrupted: " + std::to_string(played) + " of " +
                              std::to_string(pending.size()) + " pairs played";
        if (!results_path.empty())
            message += "; --resume " + results_path + " continues";
        else if (seed)
            message += " (seed " + std::to_string(*seed) + ")";
        return complain(128 + interrupt.signal_number(), message);
    }

    // The reports.
    std::vector<zelkor::PairOutcome> known;
    known.reserve(table.outcomes.size());
    for (uint64_t place = 0; place < table.outcomes.size(); ++place)
        if (table.known(place)) known.push_back(table.outcomes[place]);
    // The summary holds references to set, checked and table, which must therefore outlive it;
    // only the seed and the standings are its own.
    RunSummary summary{
        set, checked, seed, table,
        zelkor::rank(known, static_cast<int32_t>(set.warriors.size()), checked.rounds)};
    // The standings are computed, and the reports read pairs from the table, so this second copy
    // can be released before they run.
    known = {};
    print_ranking(out_, summary);
    // Output is buffered, so a full disk may show only at the flush; without this check the run
    // would end as a success.
    if (std::fflush(out_) != 0) return STATUS_WRITE_FAILED;
    if (!line.json.empty() && !write_json(line.json, summary))
        return complain(STATUS_WRITE_FAILED,
                        "cannot write " + line.json + ": " + std::strerror(errno));
    // The ranking was printed, yet status 3 still tells a script that some file or folder was left
    // out.
    return set.broken > 0 ? STATUS_BROKEN_WARRIORS : STATUS_OK;
}

}  // namespace

// The only way in from outside, as Run sits in the unnamed namespace; each call makes its own Run
// and keeps nothing for the next.
int run_tournament(const std::vector<std::string>& args, FILE* out, FILE* err) {
    return Run(out, err)(args);
}

}  // namespace tournament
