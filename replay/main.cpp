// zelkor-replay: plays a battle up to one round, records that round through
// the library's round observer, prints what became of each warrior and
// writes a picture of the core (PNG) and a replay page (HTML).
//
// Exit status: 0 success, 1 an output file could not be written, 2 a bad
// command line or settings, 3 a warrior that cannot be read or assembled.
#include <zelkor/zelkor.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "command_line.h"
#include "core_layout.h"
#include "html_page.h"
#include "picture.h"
#include "recording.h"
#include "round_report.h"
#ifdef ZELKOR_REPLAY_PNG
#include "png_file.h"
#endif

namespace {

// Hands the status back so that a caller can report and return in one statement.
int complain(const std::string& message, int status) {
    std::fprintf(stderr, "zelkor-replay: %s\n", message.c_str());
    return status;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "zelkor-replay: %s\nTry \"zelkor-replay --help\".\n", message.c_str());
    return 2;
}

// The separator depends on the text so far, so no space leads: -r and 3 become "-r 3", and no
// words give an empty string.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// Checks the command line, then the settings, then the warriors, so that a wrong option or a
// broken warrior ends the run before the round is played and before an output file is opened.
int run(const std::vector<std::string>& args) {
    replay::CommandLine line;
    try {
        line = replay::parse_command_line(args);
    } catch (const replay::UsageError& error) {
        return usage_error(error.what());
    }
    if (line.help) {
        std::fputs(replay::usage_text().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("zelkor-replay %s\n", zelkor::version());
        return 0;
    }
#ifndef ZELKOR_REPLAY_PNG
    if (!line.png.empty())
        return usage_error(
            "this build writes no pictures (libpng was not found when it was built)");
#endif
    if (line.png.empty() && line.html.empty())
        return usage_error("nothing to write: give --png FILE, --html FILE or both");
    // Without -r the battle has as many rounds as it takes to reach --round.
    const int count = static_cast<int>(line.warriors.size());
    zelkor::Settings settings;
    try {
        zelkor::Settings base;
        base.rounds = line.round;
        settings = zelkor::Settings::from_options(line.battle_words, base);
        // Tested before checked(count) gets the number. 36 is also as many pairs of hue and
        // saturation as palette.cpp has before they repeat.
        if (count < 1 || count > 36) return usage_error("give 1 to 36 warrior files");
        settings = settings.checked(count);
    } catch (const zelkor::Error& error) {
        std::fputs(error.what(), stderr);
        return usage_error("the battle options cannot be used");
    }
    // For example --round 5 together with -r 3.
    if (line.round > settings.rounds)
        return usage_error("--round " + std::to_string(line.round) + " is past the battle's " +
                           std::to_string(settings.rounds) +
                           (settings.rounds == 1 ? " round" : " rounds"));
    // Must come before the Recording is built, which allocates several arrays of core_size
    // entries.
    if (settings.core_size > replay::MAX_MAPPED_CORE)
        return usage_error("cores of more than " + std::to_string(replay::MAX_MAPPED_CORE) +
                           " cells are too large to draw");

    std::vector<zelkor::Warrior> warriors;
    // A failed file only sets this flag, so the loop still loads the rest and one run reports on
    // all of them.
    bool broken = false;
    for (const auto& file : line.warriors) {
        try {
            warriors.push_back(zelkor::load(file, settings, count));
            std::fputs(warriors.back().diagnostics().c_str(), stderr);
        } catch (const zelkor::Error& error) {
            // The temporary string lives until the end of this full expression, so its c_str() is
            // still valid inside fputs; keeping the pointer for a later statement would leave it
            // dangling.
            std::fputs(error.diagnostics().empty() ? (std::string(error.what()) + "\n").c_str()
                                                   : error.diagnostics().c_str(),
                       stderr);
            complain(file + " cannot be used", 3);
            broken = true;
        }
    }
    if (broken) return complain("a warrior could not be assembled; nothing was played", 3);

    // Widened to size_t before the shift, which turns megabytes into bytes: 64 gives 67108864.
    replay::Recording recording(warriors, settings.core_size,
                                static_cast<size_t>(line.recording_limit_mb) << 20);
    zelkor::RoundOutcome outcome;
    try {
        // The recording is filled through its observer methods during this call; the report, the
        // picture and the page read what it gathered, so they must come after.
        outcome = zelkor::watch_round(warriors, settings, line.round, recording, line.seed);
    } catch (const zelkor::Error& error) {
        return complain(error.what(), 2);
    }

    const replay::RoundReport report = replay::describe_round(warriors, outcome, recording);
    for (const auto& text : report.warriors) std::printf("%s\n", text.c_str());
    std::printf("%s\n", report.outcome.c_str());
    // Pushes the report out before anything more goes to stderr, so the two keep their order when
    // they share a terminal or a log.
    std::fflush(stdout);
    // base() stands at the last cycle dropped from the stream, hence the + 1: with base at 5000 in
    // a round of 8000 the message says 5001 to 8000.
    if (recording.trimmed())
        std::fprintf(stderr,
                     "zelkor-replay: the recording passed its limit of %lld MB; the page keeps "
                     "cycles %lld to %lld of the round\n",
                     static_cast<long long>(line.recording_limit_mb),
                     static_cast<long long>(recording.base().cycle + 1),
                     static_cast<long long>(recording.cycles()));

    // A failed picture does not stop the page from being tried; either failure leaves 1 here.
    int status = 0;
#ifdef ZELKOR_REPLAY_PNG
    if (!line.png.empty()) {
        try {
            const std::vector<std::string> summary = {
                "Round " + std::to_string(line.round) + ": " + std::to_string(recording.cycles()) +
                    " of " + std::to_string(settings.cycles) + " cycles",
                report.outcome};
            replay::write_png(
                replay::draw_picture(replay::core_layout(settings.core_size),
                                     recording.final_state(), report.warriors, summary),
                line.png);
        } catch (const std::runtime_error& error) {
            status = complain(error.what(), 1);
        }
    }
#endif
    if (!line.html.empty()) {
        try {
            // Filled by position, so the order must match PageFacts. warriors goes in as a span:
            // the vector has to outlive facts.
            replay::PageFacts facts{warriors, settings, line.round, joined(line.battle_words),
                                    report};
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
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, to give a plainer message than its
        // what().
        return complain("out of memory", 1);
    } catch (const std::exception& error) {
        // Also takes what run lets through, such as the std::logic_error of fill_in.
        return complain(error.what(), 1);
    }
}
