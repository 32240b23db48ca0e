// zelkor-replay: plays a battle up to one round, records that round through
// the library's round observer, prints what became of each warrior and
// writes a picture of the core (PNG) and a replay page (HTML).
//
// Exit status: 0 success, 1 an output file (or standard output) could not be
// written, 2 a bad command line, settings or results file, 3 a warrior that
// cannot be read or assembled.
#include <zelkor/zelkor.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "command_line.h"
#include "core_layout.h"
#include "html_page.h"
#include "output_file.h"
#include "picture.h"
#include "printable.h"
#include "recording.h"
#include "results_pair.h"
#include "round_report.h"
#ifdef ZELKOR_REPLAY_PNG
#include "png_file.h"
#endif

namespace {

// Returns the status it was given, so a caller can report and leave in one statement. The message
// is passed as an argument, not as the format, so a '%' in a file name prints as itself.
int complain(const std::string& message, int status) {
    std::fprintf(stderr, "zelkor-replay: %s\n", message.c_str());
    return status;
}

// For complaints that the help text can answer; the status is fixed at 2.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "zelkor-replay: %s\nTry \"zelkor-replay --help\".\n", message.c_str());
    return 2;
}

// For display only: words are not quoted, so a word with a blank in it cannot be told from two.
// The command to repeat uses shell_word instead.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// A word as a POSIX shell reads it back.
std::string shell_word(const std::string& word) {
    // A word made only of these characters needs no quotes. An empty word does, or it would vanish
    // from the command: it comes out as ''.
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                "0123456789_./:=@%+,-") == std::string::npos)
        return word;
    // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Battle option words that give `settings` (for a pair from a results file).
std::vector<std::string> option_words(const zelkor::Settings& s) {
    // The five basic sizes are written out even when they equal the defaults; the options below
    // appear only when they are set. 100 rounds on 8000 cells start the list with -r 100 -s 8000.
    std::vector<std::string> words = {"-r", std::to_string(s.rounds),     "-s",
                                      std::to_string(s.core_size),        "-c",
                                      std::to_string(s.cycles),           "-p",
                                      std::to_string(s.processes),        "-l",
                                      std::to_string(s.max_length)};
    if (s.min_distance != 0) words.insert(words.end(), {"-d", std::to_string(s.min_distance)});
    if (s.pspace_size != 0) words.insert(words.end(), {"-S", std::to_string(s.pspace_size)});
    if (s.fixed_series) words.push_back("-f");
    if (s.fixed_position != 0) words.insert(words.end(), {"-F", std::to_string(s.fixed_position)});
    if (s.permutate) words.push_back("-P");
    if (s.icws88) words.push_back("-8");
    if (s.formula != zelkor::Settings().formula) words.insert(words.end(), {"-=", s.formula});
    return words;
}

// Works in stages, each of which may return early: the command line and settings are checked
// first, then the warriors are loaded, the round is played and reported, and the output files come
// last. A refused command therefore costs no battle and writes no output file.
int run(const std::vector<std::string>& args) {
    replay::CommandLine line;
    try {
        line = replay::parse_command_line(args);
    } catch (const replay::UsageError& error) {
        return usage_error(replay::printable(error.what()));
    }
    if (line.help) {
        std::fputs(replay::usage_text().c_str(), stdout);
        // Standard output is buffered, so a full disk may show only at the flush; without this
        // check the program would report success for text that never arrived.
        return std::fflush(stdout) == 0 && !std::ferror(stdout)
                   ? 0
                   : complain(std::string("cannot write standard output: ") + std::strerror(errno),
                              1);
    }
    if (line.version) {
        std::printf("zelkor-replay %s\n", zelkor::version());
        return std::fflush(stdout) == 0 && !std::ferror(stdout)
                   ? 0
                   : complain(std::string("cannot write standard output: ") + std::strerror(errno),
                              1);
    }
#ifndef ZELKOR_REPLAY_PNG
    // Refused here, before the round is played, because the block that writes the picture is left
    // out of such a build.
    if (!line.png.empty())
        return usage_error(
            "this build writes no pictures (libpng was not found when it was built)");
#endif
    if (line.png.empty() && line.html.empty())
        return usage_error("nothing to write: give --png FILE, --html FILE or both");
    if (!line.png.empty() && !line.html.empty() && replay::same_file(line.png, line.html))
        return usage_error("--png and --html name the same file (" + replay::printable(line.html) +
                           "); give two files");
    // An output must not overwrite what is read.
    std::vector<std::string> inputs = line.warriors;
    // The results file is read as well, so an output must not name it either.
    if (!line.pair.empty()) inputs.push_back(line.pair);
    // Goes over pointers so that the complaint can tell from the address which option to name.
    for (const auto* output : {&line.png, &line.html}) {
        if (output->empty()) continue;
        for (const auto& input : inputs)
            if (replay::same_file(*output, input))
                return usage_error((output == &line.png ? "--png " : "--html ") +
                                   replay::printable(*output) + " is " +
                                   replay::printable(input) + ", which is read");
    }

    // Without -r the battle has as many rounds as it takes to reach --round.
    const int count = static_cast<int>(line.warriors.size());
    // The words shown in the page's heading and in the command to repeat; with --pair they are
    // rebuilt from the results file's settings below.
    std::vector<std::string> options = line.battle_words;
    zelkor::Settings settings;
    try {
        if (!line.pair.empty()) {
            // Checked before anything else about the pair, since the lookup further down uses
            // given[0] and given[1].
            if (count != 2)
                return usage_error("--pair takes the pair's two warrior files");
            settings = replay::results_settings(line.pair);
            options = option_words(settings);
        } else {
            zelkor::Settings base;
            base.rounds = line.round;
            settings = zelkor::Settings::from_options(line.battle_words, base);
        }
        if (count < 1 || count > 36) return usage_error("give 1 to 36 warrior files");
        // The checked settings replace the parsed ones, so loading, playing and the page all work
        // from the same values.
        settings = settings.checked(count);
    } catch (const replay::ResultsError& error) {
        return complain(error.what(), 2);
    } catch (const zelkor::Error& error) {
        std::fputs(error.what(), stderr);
        return usage_error(line.pair.empty() ? "the battle options cannot be used"
                                             : "the results file's settings cannot be used");
    }
    // Mostly concerns battles with an explicit -r or a results file: "-r 5 --round 7" ends here,
    // while --round 7 alone makes a battle of 7 rounds.
    if (line.round > settings.rounds)
        return usage_error("--round " + std::to_string(line.round) + " is past the battle's " +
                           std::to_string(settings.rounds) +
                           (settings.rounds == 1 ? " round" : " rounds"));
    // Keeps core_layout, called later for the picture and the page, within the range it is
    // declared for.
    if (settings.core_size > replay::MAX_MAPPED_CORE)
        return usage_error("cores of more than " + std::to_string(replay::MAX_MAPPED_CORE) +
                           " cells are too large to draw");
    for (const int hidden : line.hidden)
        if (hidden > count)
            return usage_error("--hide-code " + std::to_string(hidden) + ": there " +
                               (count == 1 ? "is 1 warrior" : "are " + std::to_string(count) +
                                                                  " warriors"));

    std::vector<zelkor::Warrior> given;
    bool unreadable = false, broken = false;
    // Goes on after a failure, so one run reports every bad file. After a failure `given` is
    // shorter than line.warriors and their indexes no longer match, which is why nothing uses it
    // until the check after the loop.
    for (const auto& file : line.warriors) {
        try {
            given.push_back(zelkor::load(file, settings, count));
            // A warrior that loads may still have diagnostics; they are shown and do not stop the
            // run.
            std::fputs(replay::printable_lines(given.back().diagnostics()).c_str(), stderr);
        } catch (const zelkor::Error& error) {
            std::fputs(replay::printable_lines(error.diagnostics().empty()
                                                   ? error.message() + "\n"
                                                   : error.diagnostics())
                           .c_str(),
                       stderr);
            const bool read = error.kind() != zelkor::Error::Kind::File;
            // The returned status is dropped on purpose here; the two flags decide the exit after
            // the loop.
            complain(replay::printable(file) + (read ? " cannot be used" : " cannot be read"), 3);
            (read ? broken : unreadable) = true;
        }
    }
    if (unreadable || broken)
        return complain(std::string(unreadable ? "a warrior file could not be read"
                                               : "a warrior could not be assembled") +
                            "; nothing was played",
                        3);

    // The order played and the seed. A seeded pair is played as the runner
    // plays it: the warrior of the smaller source hash first, whatever the
    // order given, so that a results row's seed gives the row's battle.
    const bool seeded = !settings.fixed_series && settings.fixed_position == 0;
    // order[i] is the place in `given` of the warrior played at place i. It starts as the order
    // given: 0, 1, 2 and so on.
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::optional<zelkor::Seed> seed;
    if (!line.pair.empty()) {
        try {
            const replay::ResultsPair pair = replay::find_pair(
                line.pair, given[0].source_hash(), given[1].source_hash());
            seed = pair.seed;
            // With seeded placement and differing hashes, the comparison below settles the order
            // in any case; this swap decides it when the placement is fixed or the hashes are
            // equal.
            if (pair.turned) std::swap(order[0], order[1]);
        } catch (const replay::ResultsError& error) {
            return complain(error.what(), 2);
        }
    } else if (seeded) {
        seed = line.seed ? *line.seed : zelkor::clock_seed();
    }
    // The comparison is strict, so two equal sources keep their order. Battles of three or more
    // warriors are played as given.
    if (seeded && count == 2 && given[order[1]].source_hash() < given[order[0]].source_hash())
        std::swap(order[0], order[1]);
    // With fixed placement a seed from the results file is dropped, so neither the printed command
    // nor the page shows one.
    if (!seeded) seed.reset();
    std::vector<zelkor::Warrior> warriors;
    std::vector<std::string> files;
    std::vector<bool> hidden;
    // Puts warriors, file names and hide flags into the order played. --hide-code counts places as
    // given, from 1, so it is compared with w + 1: with order 1, 0 and --hide-code 1, the flags
    // become false, true.
    for (const int w : order) {
        warriors.push_back(given[w]);
        files.push_back(line.warriors[w]);
        bool hide = false;
        for (const int h : line.hidden) hide = hide || h == w + 1;
        hidden.push_back(hide);
    }
    if (seed) std::fprintf(stderr, "zelkor-replay: seed %lld\n", static_cast<long long>(*seed));

    // The command that plays this round again.
    std::string command = "zelkor-replay";
    // --pair itself is not repeated: the rebuilt options and the seed stand in for the results
    // file.
    for (const auto& word : options) command += " " + shell_word(word);
    if (seed) command += " --seed " + std::to_string(*seed);
    command += " --round " + std::to_string(line.round);
    // The files are listed in the order played, so the numbers are counted anew: a warrior given
    // first but played second is hidden by --hide-code 2.
    for (size_t w = 0; w < hidden.size(); ++w)
        if (hidden[w]) command += " --hide-code " + std::to_string(w + 1);
    if (!line.png.empty()) command += " --png " + shell_word(line.png);
    if (!line.html.empty()) command += " --html " + shell_word(line.html);
    bool dashed = false;
    // rfind with position 0 tests only the start of the name. One such file is enough to need
    // "--", or its name would be read as an option.
    for (const auto& file : files) dashed = dashed || file.rfind("-", 0) == 0;
    if (dashed) command += " --";
    for (const auto& file : files) command += " " + shell_word(file);

    // Steps are kept only for the page; the picture needs the map alone.
    replay::Recording recording(
        warriors, settings.core_size,
        line.html.empty() ? 0 : static_cast<size_t>(line.recording_limit_mb) << 20, hidden);
    zelkor::RoundOutcome outcome;
    try {
        // Fills `recording` while the round runs; the report, the picture and the page below read
        // it and so must come after this call.
        outcome = zelkor::watch_round(warriors, settings, line.round, recording, seed);
    } catch (const zelkor::Error& error) {
        return complain(error.message(), 2);
    }

    const replay::RoundReport report = replay::describe_round(warriors, outcome, recording);
    for (const auto& text : report.warriors) std::printf("%s\n", replay::printable(text).c_str());
    std::printf("%s\n", replay::printable(report.outcome).c_str());
    // Comes before the output files: when the report cannot be printed, neither file is written.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return complain(std::string("cannot write standard output: ") + std::strerror(errno), 1);
    // base().cycle is the last cycle folded into the starting map, hence the + 1: with 5000 there
    // and 80000 cycles played, the page keeps 5001 to 80000.
    if (recording.trimmed())
        std::fprintf(stderr,
                     "zelkor-replay: the recording passed its limit of %lld MB; the page keeps "
                     "cycles %lld to %lld of the round\n",
                     static_cast<long long>(line.recording_limit_mb),
                     static_cast<long long>(recording.base().cycle + 1),
                     static_cast<long long>(recording.cycles()));

    // The picture and the page are tried independently: if the picture fails, the page is still
    // written, and the status stays 1 whatever follows.
    int status = 0;
#ifdef ZELKOR_REPLAY_PNG
    if (!line.png.empty()) {
        try {
            std::vector<std::string> legend;
            for (const auto& text : report.warriors) legend.push_back(replay::printable(text));
            // The lines of text for the picture besides the legend, such as "Round 3: 1200 of
            // 80000 cycles, seed 42" followed by the outcome.
            const std::vector<std::string> summary = {
                "Round " + std::to_string(line.round) + ": " + std::to_string(recording.cycles()) +
                    " of " + std::to_string(settings.cycles) + " cycles" +
                    (seed ? ", seed " + std::to_string(*seed) : std::string()),
                replay::printable(report.outcome)};
            replay::write_png(
                replay::draw_picture(replay::core_layout(settings.core_size),
                                     recording.final_state(), legend, summary),
                line.png);
        } catch (const std::runtime_error& error) {
            status = complain(error.what(), 1);
        }
    }
#endif
    if (!line.html.empty()) {
        try {
            // The fields follow the order of PageFacts. `warriors` is only viewed through a span,
            // so the vector must outlive facts. The argument of value_or is evaluated even when
            // --script-nonce gave a nonce, so random_nonce runs either way.
            replay::PageFacts facts{warriors, settings, line.round, joined(options), report,
                                    seed, command, line.nonce.value_or(replay::random_nonce())};
            replay::write_page(line.html, recording, facts);
        } catch (const std::runtime_error& error) {
            status = complain(error.what(), 1);
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Leaves out the program's name, argv[0].
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        // Stands before the general handler because bad_alloc derives from std::exception and
        // would otherwise be caught there. It also takes memory failures from the output blocks in
        // run, which catch only runtime_error.
        return complain("out of memory", 1);
    } catch (const std::exception& error) {
        // The last stop for what run lets through, such as the logic_error for a page template
        // without one of its markers.
        return complain(error.what(), 1);
    }
}
