// The replay page: one self-contained HTML file (page/replay.html with its
// style and script inlined) and the round's data in it as JSON, the step
// stream and the starting map in base64. It needs no network and opens from
// disk in any current browser.
#pragma once

#include <zelkor/zelkor.h>

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <string>

#include "recording.h"
#include "round_report.h"

namespace replay {

struct PageFacts {
    std::span<const zelkor::Warrior> warriors;  // in the order played
    zelkor::Settings settings;
    int32_t round = 1;
    std::string options;  // the battle options as given, for the heading
    RoundReport report;
    std::optional<zelkor::Seed> seed;  // none with fixed placement
    std::string command;  // the command line that plays this round again
    std::string nonce;    // of the page's script and style (CSP)
};

// The page's data, as the JSON object the script reads.
std::string page_data(const Recording& recording, const PageFacts& facts);

// The whole page, given piece by piece to `put` (the step stream is never
// held whole a second time).
void write_page_to(const std::function<void(std::string_view)>& put, const Recording& recording,
                   const PageFacts& facts);
std::string page_text(const Recording& recording, const PageFacts& facts);

// Writes the page to `path` (replaced whole, see output_file.h); throws
// std::runtime_error when it cannot.
void write_page(const std::string& path, const Recording& recording, const PageFacts& facts);

// A random nonce (base64 of 16 bytes from the system's random source).
std::string random_nonce();

// A JSON string literal in which no text can end a script element.
std::string json_string(std::string_view text);

}  // namespace replay
