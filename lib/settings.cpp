// Settings: built from the program's option words by the program's own
// option code, converted to and from the engine's run settings, and checked
// for a number of warriors with the command line's checks and complaints.
#include <new>

#include "cli/options.h"
#include "lib/internal.h"

namespace zelkor {

namespace detail {

RunSettings to_run_settings(const Settings& s, int warriors) {
    RunSettings run;
    run.rounds = s.rounds;
    run.core_size = s.core_size;
    run.max_cycles = s.cycles;
    run.max_processes = s.processes;
    run.max_length = s.max_length;
    run.min_distance = s.min_distance;
    run.pspace_size = s.pspace_size;
    run.fixed_position = s.fixed_position;
    run.fixed_series = s.fixed_series ? 1 : 0;
    run.permutate = s.permutate ? 1 : 0;
    run.icws88 = s.icws88 ? 1 : 0;
    run.brief = 1;
    run.score_formula = s.formula;
    run.warrior_count = warriors;
    return run;
}

Settings from_run_settings(const RunSettings& run) {
    Settings s;
    s.core_size = run.core_size;
    s.cycles = run.max_cycles;
    s.processes = run.max_processes;
    s.max_length = run.max_length;
    s.min_distance = run.min_distance;
    s.pspace_size = run.pspace_size;
    s.rounds = run.rounds;
    s.fixed_series = run.fixed_series != 0;
    s.fixed_position = run.fixed_position;
    s.permutate = run.permutate != 0;
    s.icws88 = run.icws88 != 0;
    s.formula = run.score_formula;
    return s;
}

Settings checked_settings(const Settings& settings, int warriors, Registers* registers) {
    if (warriors < 1 || warriors > MAX_WARRIORS) {
        if (warriors == 0) throw Error(Error::Kind::Settings, "\nNo warrior file specified\n");
        throw Error(Error::Kind::Settings, "\nA battle takes 1 to " + std::to_string(MAX_WARRIORS) +
                                               " warriors, not " + std::to_string(warriors) + "\n");
    }
    RunSettings run = to_run_settings(settings, warriors);
    Registers own;
    Registers& used = registers ? *registers : own;
    std::string complaints;
    if (check_run_settings(run, used, complaints) != 0)
        throw Error(Error::Kind::Settings, complaints);
    return from_run_settings(run);
}

}  // namespace detail

Settings Settings::from_options(const std::vector<std::string>& words) {
    return from_options(words, Settings{});
}

Settings Settings::from_options(const std::vector<std::string>& words, const Settings& base) {
    OptionWords parsed;
    const int status = parse_option_words(words, parsed);
    // The option code reports memory it could not have as a complaint.
    if (status != 0 && parsed.complaints == "Out of memory\n") throw std::bad_alloc();
    if (status != 0) throw Error(Error::Kind::Settings, parsed.complaints);
    const RunSettings& run = parsed.settings;
    auto given = [&](char letter) { return parsed.given.find(letter) != std::string::npos; };
    if (given('e') && run.debug != 0)
        throw Error(Error::Kind::Settings, "\nOption \"-e\" needs the program's debugger\n");
    if (given('Q'))
        throw Error(Error::Kind::Settings, "\nOption \"-Q\" only sets the program's exit value\n");

    Settings s = base;
    if (given('s')) s.core_size = run.core_size;
    if (given('c')) s.cycles = run.max_cycles;
    if (given('p')) s.processes = run.max_processes;
    if (given('l')) s.max_length = run.max_length;
    if (given('d')) s.min_distance = run.min_distance;
    if (given('S')) s.pspace_size = run.pspace_size;
    if (given('f')) s.fixed_series = run.fixed_series != 0;
    if (given('F')) s.fixed_position = run.fixed_position;
    if (given('P')) s.permutate = run.permutate != 0;
    if (given('8')) s.icws88 = run.icws88 != 0;
    if (given('=')) s.formula = run.score_formula;
    if (given('r')) {
        s.rounds = run.rounds;
    } else if (s.permutate) {
        // Every (offset, first mover) pair once, as the program derives them.
        int32_t distance = s.min_distance != 0 ? s.min_distance : s.max_length;
        s.rounds = static_cast<int32_t>(2 * (int64_t{s.core_size} - 2 * int64_t{distance}) + 2);
    }
    // The checks that do not need the number of warriors, on the merged
    // settings; the ones that do wait for checked().
    RunSettings merged = detail::to_run_settings(s, 0);
    Registers registers;
    std::string complaints;
    if (check_run_settings(merged, registers, complaints, false) != 0)
        throw Error(Error::Kind::Settings, complaints);
    return s;
}

Settings Settings::checked(int warriors) const {
    return detail::checked_settings(*this, warriors, nullptr);
}

}  // namespace zelkor
