// The replay page: one self-contained HTML file (page/replay.html with its
// style and script inlined) and the round's data in it as JSON, the step
// stream and the starting map in base64. It needs no network and opens from
// disk in any current browser.
#pragma once

#include <zelkor/zelkor.h>

#include <span>
#include <string>

#include "recording.h"
#include "round_report.h"

namespace replay {

struct PageFacts {
    std::span<const zelkor::Warrior> warriors;
    zelkor::Settings settings;
    int32_t round = 1;
    std::string options;  // the battle options as given, for the heading
    RoundReport report;
};

// The page's data, as the JSON object the script reads.
std::string page_data(const Recording& recording, const PageFacts& facts);

// The whole page.
std::string page_text(const Recording& recording, const PageFacts& facts);

// Writes the page to `path`; throws std::runtime_error when it cannot.
void write_page(const std::string& path, const Recording& recording, const PageFacts& facts);

}  // namespace replay
