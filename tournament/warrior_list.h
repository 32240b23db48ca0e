// The warriors of a run: the words of the command line expanded (a folder
// stands for every .red file under it, in sorted path order), repeats of the
// same file dropped with a note, and every file assembled once, on many
// threads, to be shared by all the pairs it plays.
#pragma once

#include <zelkor/zelkor.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tournament {

struct WarriorSet {
    // The main list first, then the --against set.
    std::vector<zelkor::Warrior> warriors;
    std::vector<std::string> files;  // paths as found
    int32_t main_count = 0;
    int32_t against_count = 0;
    // Files that could not be read or assembled, and folders that could not
    // be listed: each has had its diagnostics printed.
    int broken = 0;
};

// The files a word stands for: the word itself, or a folder's .red files.
// Appends to `files`; returns false (after a message on `err`) when a folder
// cannot be listed.
bool expand_word(const std::string& word, std::vector<std::string>& files, FILE* err);

// Expands, drops repeats, assembles (on `jobs` threads, 0: every core) and
// reports on `err`: in list order, a broken file's diagnostics as
// zelkor-server prints them; then how many of the others had warnings.
WarriorSet load_warriors(const std::vector<std::string>& main_words,
                         const std::vector<std::string>& against_words,
                         const zelkor::Settings& settings, int jobs, FILE* err);

}  // namespace tournament
