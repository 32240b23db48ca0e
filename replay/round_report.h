// The words for what became of each warrior in the watched round, and of the
// round itself: printed on standard output, written in the picture's legend
// and shown on the page.
#pragma once

#include <zelkor/zelkor.h>

#include <string>
#include <vector>

#include "recording.h"

namespace replay {

struct RoundReport {
    std::vector<std::string>
        warriors;  // "1 Pebble: alive at the end", "2 Origami: died in cycle 812"
    std::vector<std::string> statuses;  // the same without number and name
    std::string outcome;                // "Pebble wins in cycle 812", "Tie after 80000 cycles: ..."
};

RoundReport describe_round(std::span<const zelkor::Warrior> warriors,
                           const zelkor::RoundOutcome& outcome, const Recording& recording);

}  // namespace replay
