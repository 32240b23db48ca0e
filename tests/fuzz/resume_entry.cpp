// The fuzz entry of zelkor-tournament's resume step: a results file matched
// against the warriors of a run (take_rows), cut and continued
// (cut_and_continue) with the rows of the pairs it lacked, and read again.
//
// Input: two bytes of choices, then the results file. The run's warriors are
// made from the file itself, so that its rows have something to match: the
// distinct files its readable rows name, with their content hashes, changed
// by the choices as a hill changes between two runs:
//   byte 0, bits 0-1  leave out every 2nd, 3rd or 4th warrior (0: none)
//           bit 2     one warrior's file has changed (another hash)
//           bit 3     a copy of one warrior under another path (same hash)
//           bit 4     a newcomer the file knows nothing of
//           bit 5     the list in reverse order
//           bit 6     benchmark mode: the last one or two play the others
//   byte 1            at most 2 + (byte % 11) warriors
//
// Only ResultsFormatError may come out of the matching; once a file is
// accepted, continuing it must work and leave a file that reads back whole,
// holds every pair of the run exactly once with the numbers it had or was
// given, and keeps every byte of the accepted part.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tournament/results_file.h"
#include "tournament/resume.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/sandbox.h"

namespace {

using tournament::ResultsFormatError;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Warrior {
    std::string file;
    uint64_t hash = 0;
};

// The distinct files (first hash seen) of the rows the reader takes before
// it stops.
std::vector<Warrior> files_of_rows(std::string_view text) {
    std::vector<Warrior> found;
    std::stringbuf input{std::string(text), std::ios::in};
    tournament::ResultsReader reader(input);
    std::unordered_set<std::string> seen;
    try {
        if (!reader.read_header()) return found;
        tournament::ResultsRow row;
        while (reader.next_row(row) && found.size() < 64) {
            if (seen.insert(row.a).second) found.push_back({row.a, row.a_hash});
            if (seen.insert(row.b).second) found.push_back({row.b, row.b_hash});
        }
    } catch (const ResultsFormatError&) {
    }
    return found;
}

std::vector<Warrior> run_warriors(std::vector<Warrior> files, uint8_t choices, uint8_t limit) {
    std::vector<Warrior> run;
    const size_t leave_out = choices & 3;  // every (leave_out + 1)th
    for (size_t i = 0; i < files.size(); ++i)
        if (leave_out == 0 || i % (leave_out + 1) != leave_out) run.push_back(files[i]);
    if ((choices & 4) && !run.empty()) run.front().hash ^= 0x9e3779b97f4a7c15u;
    if ((choices & 8) && !run.empty()) run.push_back({run.back().file + ".copy", run.back().hash});
    if (choices & 16) run.push_back({"newcomer.red", 0x0123456789abcdefu});
    if (choices & 32) std::reverse(run.begin(), run.end());
    // A run names each file once.
    std::vector<Warrior> distinct;
    std::unordered_set<std::string> names;
    for (const Warrior& warrior : run)
        if (names.insert(warrior.file).second) distinct.push_back(warrior);
    const size_t most = 2 + limit % 11;
    if (distinct.size() > most) distinct.resize(most);
    return distinct;
}

// A results file held in memory, behind a descriptor as the runner has one.
class MemoryFile {
  public:
    explicit MemoryFile(std::string_view bytes) {
        fd_ = ::memfd_create("results", MFD_CLOEXEC);
        if (fd_ < 0) std::abort();
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) std::abort();
            done += static_cast<size_t>(wrote);
        }
        // Rows go to the end, as to a file opened in append mode.
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_APPEND);
        rewind();
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd() const { return fd_; }
    void rewind() const {
        if (::lseek(fd_, 0, SEEK_SET) != 0) std::abort();
    }
    std::string contents() const {
        std::string bytes;
        char buffer[4096];
        ssize_t got;
        off_t at = 0;
        while ((got = ::pread(fd_, buffer, sizeof buffer, at)) > 0) {
            bytes.append(buffer, static_cast<size_t>(got));
            at += got;
        }
        return bytes;
    }

  private:
    int fd_ = -1;
};

}  // namespace

int fuzz_resume(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t choices = data[0];
    const std::string_view text = fuzz_support::as_text(data + 2, size - 2);
    const std::vector<Warrior> run = run_warriors(files_of_rows(text), choices, data[1]);
    const bool benchmark = (choices & 64) && run.size() >= 2;
    const int32_t against = benchmark ? (run.size() >= 3 ? 2 : 1) : 0;
    const tournament::PairLayout layout{static_cast<int32_t>(run.size()) - against, against};
    if (layout.count < (benchmark ? 1 : 2)) return FUZZ_INPUT_REFUSED;

    // Canonical paths are made from the working folder: the sandbox's.
    fuzz_support::SandboxDirectory sandbox;
    std::vector<tournament::RunWarrior> known;
    for (const Warrior& warrior : run)
        known.push_back({warrior.hash, tournament::canonical_path(warrior.file)});

    MemoryFile file(text);
    tournament::FileInput input(file.fd(), tournament::LARGEST_RESULTS_FILE);
    tournament::ResultsReader reader(input);
    std::optional<tournament::ResultsHeader> header;
    tournament::PairTable table(layout.size());
    try {
        header = reader.read_header();
        if (!header) return 0;
        // What the runner refuses before it matches a row.
        const zelkor::Settings& settings = header->settings;
        const bool seeded = !settings.fixed_series && settings.fixed_position == 0;
        if (seeded != header->seed.has_value()) return 0;
        tournament::take_rows(reader, known, "", layout, header->seed, table);
    } catch (const ResultsFormatError&) {
        check(file.contents() == text);  // refused, and left as it was
        return 0;
    }
    check(input.error() == 0);
    const uint64_t kept = reader.complete_length();
    check(kept <= text.size());

    // Continue the file with the pairs it lacks, as the runner writes them.
    check(tournament::cut_and_continue(file.fd(), kept, reader.unterminated()));
    tournament::ResultsWriter writer;
    writer.attach(file.fd(), "fuzz.csv", header->format);
    const int32_t rounds = header->settings.rounds;
    const std::vector<std::pair<int32_t, int32_t>> pairs =
        zelkor::tournament_pairs(layout.count, layout.against);
    check(pairs.size() == layout.size());
    std::vector<zelkor::PairOutcome> expected = table.outcomes;
    for (uint64_t place = 0; place < pairs.size(); ++place) {
        if (table.known(place)) continue;
        const auto [a, b] = pairs[place];
        tournament::ResultsRow row;
        row.a = run[a].file;
        row.b = run[b].file;
        row.rounds = rounds;
        row.a_wins = rounds > 0 ? static_cast<int32_t>(place % (rounds + 1)) : 0;
        row.ties = rounds - row.a_wins;
        row.a_hash = run[a].hash;
        row.b_hash = run[b].hash;
        if (header->seed)
            row.seed = row.b_hash < row.a_hash
                           ? zelkor::pair_seed(*header->seed, row.b_hash, row.a_hash)
                           : zelkor::pair_seed(*header->seed, row.a_hash, row.b_hash);
        row.a_name = "warrior " + std::to_string(a);
        row.b_name = "warrior " + std::to_string(b);
        writer.write(row);
        expected[place] = {a, b, row.a_wins, row.b_wins, row.ties, row.seed};
    }

    // The continued file: the accepted part untouched, then whole rows only,
    // and every pair of the run exactly once with its numbers.
    const std::string after = file.contents();
    check(after.compare(0, kept, text, 0, kept) == 0);
    file.rewind();
    tournament::FileInput again_input(file.fd(), tournament::LARGEST_RESULTS_FILE);
    tournament::ResultsReader again(again_input);
    tournament::PairTable again_table(layout.size());
    try {
        const std::optional<tournament::ResultsHeader> again_header = again.read_header();
        check(again_header && again_header->settings == header->settings &&
              again_header->seed == header->seed && again_header->format == header->format);
        tournament::take_rows(again, known, "", layout, header->seed, again_table);
    } catch (const ResultsFormatError&) {
        check(false);
    }
    check(!again.truncated() && !again.unterminated() && again.complete_length() == after.size());
    for (uint64_t place = 0; place < pairs.size(); ++place) {
        check(again_table.known(place));
        const zelkor::PairOutcome& got = again_table.outcomes[place];
        const zelkor::PairOutcome& want = expected[place];
        check(got.a == want.a && got.b == want.b && got.a_wins == want.a_wins &&
              got.b_wins == want.b_wins && got.ties == want.ties && got.seed == want.seed);
    }
    return 0;
}
