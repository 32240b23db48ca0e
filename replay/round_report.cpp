// The round's report (see round_report.h).
#include "round_report.h"

namespace replay {

// The outcome decides who is alive; the recording supplies the death cycles and the cycle count.
// Both lists follow the order of `warriors`, so index w means the same warrior in each.
RoundReport describe_round(std::span<const zelkor::Warrior> warriors,
                           const zelkor::RoundOutcome& outcome, const Recording& recording) {
    RoundReport report;
    const auto& died = recording.died_in_cycle();
    std::vector<size_t> alive;
    for (size_t w = 0; w < warriors.size(); ++w) {
        // A warrior beyond the end of outcome.alive counts as dead.
        const bool lives = w < outcome.alive.size() && outcome.alive[w];
        if (lives) alive.push_back(w);
        std::string status = lives
                                 ? "alive at the end"
                                 : "died in cycle " + std::to_string(w < died.size() ? died[w] : 0);
        report.warriors.push_back(std::to_string(w + 1) + " " + warriors[w].name() + ": " + status);
        // Moved last, since the line above still reads the text.
        report.statuses.push_back(std::move(status));
    }
    const std::string cycles = std::to_string(recording.cycles());
    // Tested first: a single warrior that survives would otherwise match the next branch and be
    // reported as winning.
    if (warriors.size() == 1) {
        report.outcome = warriors[0].name() + (alive.empty() ? " dies in cycle " + cycles
                                                             : " survives " + cycles + " cycles");
    } else if (alive.size() == 1) {
        report.outcome = warriors[alive[0]].name() + " wins in cycle " + cycles;
    } else if (alive.empty()) {
        report.outcome = "Every warrior died by cycle " + cycles;
    } else {
        report.outcome = "Tie after " + cycles + " cycles: ";
        // The last name gets " and ", those between a comma: survivors A, B, C read "A, B and C",
        // two read "A and B".
        for (size_t i = 0; i < alive.size(); ++i)
            report.outcome += (i == 0                  ? ""
                               : i + 1 == alive.size() ? " and "
                                                       : ", ") +
                              warriors[alive[i]].name();
        report.outcome += " alive";
    }
    return report;
}

}  // namespace replay
