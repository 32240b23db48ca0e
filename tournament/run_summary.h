// What the reports of a finished run read: the warriors, the settings and
// seed, every known pair by place, and the standings.
#pragma once

#include <zelkor/zelkor.h>

#include <optional>
#include <vector>

#include "resume.h"
#include "warrior_list.h"

namespace tournament {

struct RunSummary {
    const WarriorSet& set;
    const zelkor::Settings& settings;  // checked for two warriors
    std::optional<zelkor::Seed> seed;  // none with fixed placement
    const PairTable& pairs;
    // Every warrior's standing, best first (in benchmark mode only the main
    // list's are shown as the ranking).
    std::vector<zelkor::Standing> standings;
    bool benchmark() const { return set.against_count > 0; }
};

}  // namespace tournament
