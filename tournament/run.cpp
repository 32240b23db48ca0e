// One run of zelkor-tournament from its arguments to its exit status: the
// options, the results file to continue or start, the warriors, the pairs
// left to play, the play itself on every core, and the reports.
#include "run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zelkor/zelkor.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "display_text.h"
#include "interrupt.h"
#include "json_report.h"
#include "presets.h"
#include "progress_bar.h"
#include "ranking_report.h"
#include "replaced_file.h"
#include "results_file.h"
#include "resume.h"
#include "run_summary.h"
#include "warrior_list.h"

namespace tournament {

namespace {

// Carries a run from its arguments to an exit status. Run::operator() works in a fixed order: it
// compares the output paths, locks and reads the file to continue, settles the settings and the
// seed, loads the warriors, opens the outputs and only then plays. PairTable links the stages:
// rows read from the file fill it first, the on_pair callback adds the pairs played now, and the
// reports are made from it. A Descriptor local to that function holds the lock on a continued
// file, so the lock lasts until the function returns. Helpers report system failures through
// errno, which the messages then quote.
constexpr int STATUS_OK = 0;
constexpr int STATUS_WRITE_FAILED = 1;
constexpr int STATUS_BAD_INPUT = 2;
constexpr int STATUS_BROKEN_WARRIORS = 3;
constexpr int STATUS_OUT_OF_MEMORY = 4;

constexpr const char* PROGRAM = "zelkor-tournament";

// The settings two runs must share for one's rows to count in the other's,
// each with the option that sets it.
std::vector<std::string> setting_differences(const zelkor::Settings& here,
                                             const zelkor::Settings& there) {
    std::vector<std::string> differences;
    // Values are compared as the text the message shows: 200 rounds in the file and 100 asked for
    // now give "-r 200 there, 100 here". An empty list means that the rows of both runs may stand
    // in one file.
    auto compare = [&](const char* option, const std::string& mine, const std::string& theirs) {
        if (mine != theirs)
            differences.push_back(std::string(option) + " " + theirs + " there, " + mine + " here");
    };
    auto number = [](int32_t value) { return std::to_string(value); };
    auto toggle = [](bool value) { return std::string(value ? "on" : "off"); };
    compare("-r", number(here.rounds), number(there.rounds));
    compare("-s", number(here.core_size), number(there.core_size));
    compare("-c", number(here.cycles), number(there.cycles));
    compare("-p", number(here.processes), number(there.processes));
    compare("-l", number(here.max_length), number(there.max_length));
    compare("-d", number(here.min_distance), number(there.min_distance));
    compare("-S", number(here.pspace_size), number(there.pspace_size));
    compare("-f", toggle(here.fixed_series), toggle(there.fixed_series));
    compare("-F", number(here.fixed_position), number(there.fixed_position));
    compare("-P", toggle(here.permutate), toggle(there.permutate));
    compare("-8", toggle(here.icws88), toggle(there.icws88));
    compare("-=", "\"" + here.formula + "\"", "\"" + there.formula + "\"");
    return differences;
}

// A file descriptor closed when it goes.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    // A copy would close the same number a second time, by when it may belong to another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Closes the descriptor held and takes over `fd`. Closing also gives up a flock taken through
    // it, since nothing here duplicates the descriptor; this is how open_locked() lets go of a
    // replaced file when it tries again.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// A file as the system knows it: its device and inode when it exists, its
// canonical path otherwise; so that "./hill.csv", a link and a hard link
// are all hill.csv.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;  // only for a file that does not exist
    // Compares member by member. An existing file has an empty path, while a missing one has its
    // path and zeros for device and inode, so the two kinds do not compare equal.
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const std::string& path) {
    // stat() follows links, so a link and its target give the same device and inode. When it fails
    // there is no inode to compare and the canonical path is used, or the path as typed if even
    // that cannot be had.
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) return {status.st_dev, status.st_ino, {}};
    const std::string canonical = canonical_path(path);
    return {0, 0, canonical.empty() ? path : canonical};
}

enum class LockOutcome { Locked, Missing, NotRegular, Busy, Failed };

// Opens an existing results file and takes the run's exclusive lock on it,
// without waiting: for the whole run no other runner can continue it. The
// lock is checked to be on the file the path names now: a compaction by
// another run may have put a new file in its place meanwhile.
LockOutcome open_locked(const std::string& path, Descriptor& fd) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // O_NONBLOCK: opening a pipe with no writer must not wait.
        fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd) return errno == ENOENT ? LockOutcome::Missing : LockOutcome::Failed;
        struct stat opened, named;
        if (::fstat(fd.get(), &opened) != 0) return LockOutcome::Failed;
        if (!S_ISREG(opened.st_mode)) return LockOutcome::NotRegular;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK ? LockOutcome::Busy : LockOutcome::Failed;
        // The path is looked up again once the lock is held. Between open() and flock() another
        // run may have renamed a new file into place; this lock would then sit on the old inode
        // and keep nobody away from the new one. Both numbers must match, because an inode number
        // is unique only within its device.
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
            return LockOutcome::Locked;
        }
    }
    // Five times in a row the path named another file than the one locked. errno is set by hand
    // because the last system calls may all have succeeded, and the caller prints it as the
    // reason.
    errno = EAGAIN;
    return LockOutcome::Failed;
}

std::string in_use_message(const std::string& path) {
    return printable(path) + " is in use by another run of zelkor-tournament (it holds the file's "
                             "lock); continue it once that run has ended";
}

class Run {
  public:
    Run(FILE* out, FILE* err) : out_(out), err_(err) {}
    int operator()(const std::vector<std::string>& args);

  private:
    int complain(int status, const std::string& message) {
        std::fprintf(err_, "%s: %s\n", PROGRAM, message.c_str());
        return status;
    }
    void note(const std::string& message) {
        std::fprintf(err_, "%s: note: %s\n", PROGRAM, message.c_str());
    }
    // Whether what went to standard output reached it; complains if not.
    int output_written(const char* what) {
        // fflush() sends what is still buffered, and ferror() remembers a failure of any earlier
        // print whose result was not looked at.
        if (std::fflush(out_) == 0 && !std::ferror(out_)) return STATUS_OK;
        return complain(STATUS_WRITE_FAILED, std::string("cannot write ") + what +
                                                 " to standard output: " + std::strerror(errno));
    }
    // Quotes errno, so it has to be called right after the failed call, before another one can
    // change the value.
    std::string cannot_write(const std::string& path) {
        return "cannot write " + printable(path) + ": " + std::strerror(errno);
    }

    FILE* out_;
    FILE* err_;
};

// Rewrites the results file with only the rows in use (those read from the
// lines `kept`, sorted), in the current format, through a temporary file
// renamed over it; `locked` is the old file, already read once. The new
// file is locked before it takes the old one's place, and `writer` goes on
// appending to it. Returns the rows written, or none (errno set) with the
// old file as it was.
std::optional<int64_t> compact(const std::string& path, int locked,
                               const std::vector<int64_t>& kept, const ResultsHeader& header,
                               ReplacedFile& replacement, ResultsWriter& writer) {
    if (!replacement.open(path)) return std::nullopt;
    // Keeps errno across discard(), so that the caller's message names the failure that stopped
    // the compaction and not something that happened while cleaning up.
    auto fail = [&] {
        const int error = errno;
        replacement.discard();
        errno = error;
        return std::nullopt;
    };
    // Once commit() has put this file under `path`, other runs open it and not the old one, so the
    // lock on the old file would no longer keep them out.
    if (::flock(replacement.fd(), LOCK_EX | LOCK_NB) != 0) return fail();
    writer.attach(replacement.fd(), path, RESULTS_FORMAT);
    ResultsHeader upgraded = header;
    upgraded.format = RESULTS_FORMAT;
    if (!writer.put(format_header(upgraded))) return fail();
    // The first reading left this descriptor at the end of the file. Going back to the first byte
    // with a fresh reader makes the line numbers come out as they did then, which is what allows
    // `kept` to pick rows by line.
    if (::lseek(locked, 0, SEEK_SET) != 0) return fail();
    FileInput input(locked, LARGEST_RESULTS_FILE);
    ResultsReader reader(input);
    int64_t written = 0;
    try {
        reader.read_header();
        ResultsRow row;
        while (reader.next_row(row)) {
            if (!std::binary_search(kept.begin(), kept.end(), row.line)) continue;
            writer.write(row);
            ++written;
        }
    } catch (const std::runtime_error&) {
        // The same file read a second time, under the lock: only a failed
        // write (or read) gets here.
        if (errno == 0) errno = EIO;
        return fail();
    }
    // To the reader a failed read looks like the end of the file. Without this check before
    // commit(), a copy missing the later rows would replace the complete file.
    if (input.error() != 0) {
        errno = input.error();
        return fail();
    }
    // The old file keeps its place until this call. The new descriptor stays in use afterwards, so
    // append mode is switched on for the rows still to be played.
    if (!replacement.commit()) return std::nullopt;
    ::fcntl(replacement.fd(), F_SETFL, ::fcntl(replacement.fd(), F_GETFL) | O_APPEND);
    return written;
}

int Run::operator()(const std::vector<std::string>& args) {
    const PresetPlaces presets = default_preset_places();
    CommandLine line;
    try {
        line = parse_command_line(args, presets);
    } catch (const UsageError& error) {
        complain(STATUS_BAD_INPUT, error.what());
        std::fprintf(err_, "%s --help lists the options.\n", PROGRAM);
        return STATUS_BAD_INPUT;
    }
    if (line.help) {
        std::fputs(usage_text().c_str(), out_);
        const std::vector<std::string> names = known_presets(presets);
        if (!names.empty()) {
            std::fputs("\nPresets:", out_);
            for (const std::string& name : names) std::fprintf(out_, " %s", name.c_str());
            std::fputs("\n", out_);
        }
        return output_written("the help");
    }
    if (line.version) {
        std::fprintf(out_, "%s %s\n", PROGRAM, zelkor::version());
        return output_written("the version");
    }

    // The outputs and inputs, compared as files, not as spellings.
    const std::string results_path = !line.resume.empty() ? line.resume : line.csv;
    if (!line.csv.empty() && !line.resume.empty() &&
        !(identity_of(line.csv) == identity_of(line.resume)))
        return complain(STATUS_BAD_INPUT, "--csv " + printable(line.csv) + " and --resume " +
                                              printable(line.resume) +
                                              " name two files; --resume FILE writes to FILE");
    // The JSON report replaces the file its path names when it is committed, which would wipe out
    // the rows of this run if both were one file.
    if (!line.json.empty() && !results_path.empty() &&
        identity_of(line.json) == identity_of(results_path))
        return complain(STATUS_BAD_INPUT,
                        "--json and the results file are the same file (" +
                            printable(line.json) + ", " + printable(results_path) + ")");

    // The results file: the one to continue (locked from here to the end),
    // or a new one that must not exist yet (created once the run is known).
    Descriptor locked;
    // The order of declaration matters: the reader refers to the input, and the input reads
    // through the descriptor, so they have to be destroyed in the reverse order. `recorded` stays
    // empty for a new file and also for an existing file with nothing in it, which gets its header
    // later.
    std::optional<FileInput> input;
    std::optional<ResultsReader> reader;
    std::optional<ResultsHeader> recorded;
    bool results_file_exists = false;
    if (!results_path.empty()) {
        struct stat status;
        results_file_exists = ::stat(results_path.c_str(), &status) == 0;
        if (results_file_exists && S_ISDIR(status.st_mode))
            return complain(STATUS_BAD_INPUT,
                            printable(results_path) + " is a folder, not a results file");
        // With --csv alone an existing file is refused here, before any warrior is loaded. A file
        // that appears after this point is caught by the O_EXCL open further down.
        if (line.resume.empty() && results_file_exists)
            return complain(STATUS_BAD_INPUT, printable(results_path) + " exists; --resume " +
                                                  printable(results_path) +
                                                  " continues it (or remove it to start over)");
    }
    if (!line.resume.empty()) {
        // Only Locked and Missing let the run go on. Missing leaves `locked` empty, and that is
        // what later selects the branch that creates the file.
        switch (open_locked(results_path, locked)) {
            case LockOutcome::Locked: break;
            case LockOutcome::Missing:
                results_file_exists = false;
                note(printable(results_path) + " does not exist yet; this run starts it");
                break;
            case LockOutcome::NotRegular:
                return complain(STATUS_BAD_INPUT, printable(results_path) +
                                                      " is not a regular file (a device or a "
                                                      "pipe?), so it is no results file");
            case LockOutcome::Busy: return complain(STATUS_BAD_INPUT, in_use_message(results_path));
            case LockOutcome::Failed:
                return complain(STATUS_BAD_INPUT, "cannot read " + printable(results_path) + ": " +
                                                      std::strerror(errno));
        }
    }
    if (locked) {
        struct stat status;
        // FileInput stops at the same limit, which the reader would take for the end of the file.
        // Rows beyond it would then count as absent and be cut off before appending.
        if (::fstat(locked.get(), &status) == 0 &&
            static_cast<uint64_t>(status.st_size) > LARGEST_RESULTS_FILE)
            return complain(STATUS_BAD_INPUT,
                            printable(results_path) + " holds more than 4 GiB, which no results "
                                                      "file of this program reaches");
        input.emplace(locked.get(), LARGEST_RESULTS_FILE);
        reader.emplace(*input);
        try {
            recorded = reader->read_header();
        } catch (const ResultsFormatError& error) {
            return complain(STATUS_BAD_INPUT, printable(results_path) + ": " + error.what());
        }
        // A read that fails at once yields no header, just like an empty file. Without this check
        // the file would pass for an empty one and be cut to zero bytes before the play.
        if (input->error() != 0)
            return complain(STATUS_BAD_INPUT, "cannot read " + printable(results_path) + ": " +
                                                  std::strerror(input->error()));
    }

    // The battle settings: the words in order, from 100 rounds or from what
    // the file records.
    zelkor::Settings base;
    base.rounds = 100;
    // Options given now are applied on top of the recorded settings: a file of 250 rounds resumed
    // without -r plays 250 rounds again, not 100.
    if (recorded) base = recorded->settings;
    zelkor::Settings settings, checked;
    try {
        // `settings` goes to loading and playing, while `checked` is the form that is compared,
        // written to the header and reported. The file holds checked settings too, so the
        // comparison below sets like against like.
        settings = zelkor::Settings::from_options(line.battle_words, base);
        checked = settings.checked(2);
    } catch (const zelkor::Error& error) {
        return complain(STATUS_BAD_INPUT, error.message());
    }
    if (checked.rounds < 1)
        return complain(STATUS_BAD_INPUT, "-r " + std::to_string(checked.rounds) +
                                              ": every pair plays at least one round");
    if (recorded) {
        const std::vector<std::string> differences =
            setting_differences(checked, recorded->settings);
        if (!differences.empty()) {
            std::string message = printable(results_path) + " was played with other settings:";
            for (const std::string& difference : differences)
                message += "\n  " + printable(difference);
            message += "\n(without battle options a resumed run takes the file's settings)";
            return complain(STATUS_BAD_INPUT, message);
        }
    }

    if (line.warriors.empty()) {
        complain(STATUS_BAD_INPUT, "no warrior given");
        std::fprintf(err_, "%s --help lists the options.\n", PROGRAM);
        return STATUS_BAD_INPUT;
    }

    // The placement seed: the file's, the one given, or the clock's.
    const bool seeded = !checked.fixed_series && checked.fixed_position == 0;
    std::optional<zelkor::Seed> seed;
    if (seeded) {
        // The settings are already known to agree with the file's, so a header without a seed
        // contradicts itself. Refusing it here also makes the uses of *recorded->seed below valid.
        if (recorded && !recorded->seed)
            return complain(STATUS_BAD_INPUT,
                            printable(results_path) + " records no seed for seeded placement");
        if (recorded && line.seed && *line.seed != *recorded->seed)
            return complain(STATUS_BAD_INPUT, printable(results_path) + " was played with seed " +
                                                  std::to_string(*recorded->seed) + ", not " +
                                                  std::to_string(*line.seed));
        // The file's seed comes first, because the pairs still to play must get the seeds that a
        // later resume will expect of their rows. A different --seed has been refused just above.
        seed = recorded ? *recorded->seed : line.seed ? *line.seed : zelkor::clock_seed();
    } else {
        if (recorded && recorded->seed)
            return complain(STATUS_BAD_INPUT,
                            printable(results_path) + " records a seed for fixed placement");
        if (line.seed) note("with -f or -F placement needs no seed; --seed is left unused");
    }

    // The warriors, assembled once.
    const bool benchmark = !line.against.empty();
    const WarriorSet set = load_warriors(line.warriors, line.against, settings, line.jobs, err_);
    // When some warriors were broken, having too few left to play is put down to them and gives
    // status 3; otherwise the arguments named too few, which is status 2.
    const int broken_status = set.broken > 0 ? STATUS_BROKEN_WARRIORS : STATUS_BAD_INPUT;
    if (benchmark && (set.main_count == 0 || set.against_count == 0))
        return complain(broken_status,
                        "benchmark mode needs a warrior to play and one to play against");
    if (!benchmark && set.main_count < 2)
        return complain(broken_status, "a round robin needs at least two warriors");
    if (!line.json.empty()) {
        // Compared by identity, so a report path that is a link to one of the warriors is caught
        // as well. This can only be done now that the list of files is known.
        const FileIdentity json = identity_of(line.json);
        for (const std::string& file : set.files)
            if (identity_of(file) == json)
                return complain(STATUS_BAD_INPUT, "--json " + printable(line.json) +
                                                      " would overwrite the warrior " +
                                                      printable(file));
    }

    // The pairs, and those the file already holds.
    const PairLayout layout{set.main_count, benchmark ? set.against_count : 0};
    PairTable table(layout.size());
    ResumeCounts counts;
    if (reader && recorded) {
        std::vector<RunWarrior> known;
        known.reserve(set.warriors.size());
        // Keeps the order of set.warriors, because take_rows() turns positions in this list into
        // pair places: the main list first, then the warriors played against.
        for (size_t i = 0; i < set.warriors.size(); ++i)
            known.push_back({set.warriors[i].source_hash(), canonical_path(set.files[i])});
        const std::string folder =
            std::filesystem::path(canonical_path(results_path)).parent_path().string();
        try {
            counts = take_rows(*reader, known, folder, layout, seed, table);
        } catch (const ResultsFormatError& error) {
            return complain(STATUS_BAD_INPUT, printable(results_path) + ": " + error.what());
        }
        // Rows after a failed read would look as if they were not there. Their pairs would be
        // played again, and the cut before appending would remove them from the file.
        if (input->error() != 0)
            return complain(STATUS_BAD_INPUT, "cannot read " + printable(results_path) + ": " +
                                                  std::strerror(input->error()));
    }
    std::vector<std::pair<int32_t, int32_t>> pending;
    {
        const std::vector<std::pair<int32_t, int32_t>> all =
            zelkor::tournament_pairs(layout.count, layout.against);
        // The index in `all` is used as the pair's place, so tournament_pairs() and
        // PairLayout::place() must count the pairs in the same order.
        for (uint64_t place = 0; place < all.size(); ++place)
            if (!table.known(place)) pending.push_back(all[place]);
    }

    // Every output is opened before the play, so that a file that cannot be
    // written is found now, not after hours of battles.
    ReplacedFile json_file;
    if (!line.json.empty() && !json_file.open(line.json))
        return complain(STATUS_WRITE_FAILED, cannot_write(line.json));

    ResultsWriter writer;
    Descriptor appending;
    ReplacedFile compacted;
    // A continued file keeps its own format, so new rows in a format 1 file get no check column.
    // compact() ignores this and writes the current format.
    const ResultsHeader header{checked, seed, recorded ? recorded->format : RESULTS_FORMAT};
    if (!results_path.empty() && !locked) {
        // A new file: created, never taken over.
        appending.reset(::open(results_path.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666));
        if (!appending) {
            if (errno == EEXIST)
                return complain(STATUS_BAD_INPUT,
                                printable(results_path) +
                                    " appeared while this run was starting (another run?)");
            return complain(STATUS_WRITE_FAILED, cannot_write(results_path));
        }
        // Other runs can open the file from the moment it is created, so one of them may have
        // taken the lock before this call.
        if (::flock(appending.get(), LOCK_EX | LOCK_NB) != 0)
            return complain(STATUS_BAD_INPUT, in_use_message(results_path));
        writer.attach(appending.get(), results_path, RESULTS_FORMAT);
        if (!writer.put(format_header(header)))
            return complain(STATUS_WRITE_FAILED, cannot_write(results_path));
    } else if (locked && line.compact && recorded) {
        // No pair has been played yet, so an entry is either the line a pair was read from or 0.
        // The table runs in pair order, not file order, hence the sort that compact() depends on.
        std::vector<int64_t> kept;
        for (const int64_t at : table.lines)
            if (at > 0) kept.push_back(at);
        std::sort(kept.begin(), kept.end());
        const std::optional<int64_t> rows =
            compact(results_path, locked.get(), kept, header, compacted, writer);
        if (!rows)
            return complain(STATUS_WRITE_FAILED, "cannot compact " + printable(results_path) +
                                                     " (it is left as it was): " +
                                                     std::strerror(errno));
        note(printable(results_path) + " compacted: " + std::to_string(*rows) +
             " rows kept, " + std::to_string(counts.set_aside + counts.repeated) +
             " dropped" +
             (reader->truncated() ? " with the last row, which was cut short" : ""));
    } else if (locked && (!pending.empty() || !recorded)) {
        // Opened for writing only now that there is something to write: a
        // read-only file whose pairs are all known is still ranked.
        appending.reset(::open(results_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY));
        // `locked` is open for reading only, so the path is opened a second time, and both
        // descriptors must lead to the same file. The lock stays with `locked`: flock() treats
        // each opening separately, and asking for it through `appending` would collide with this
        // run's own lock.
        struct stat read_status, write_status;
        if (!appending) return complain(STATUS_WRITE_FAILED, cannot_write(results_path));
        if (::fstat(locked.get(), &read_status) != 0 ||
            ::fstat(appending.get(), &write_status) != 0 ||
            read_status.st_ino != write_status.st_ino || read_status.st_dev != write_status.st_dev)
            return complain(STATUS_BAD_INPUT, printable(results_path) +
                                                  " was replaced while this run read it");
        writer.attach(appending.get(), results_path, header.format);
        // The cut comes before any append, or the next row would run on from half of an old one.
        // If the whole rows end at byte 900 of 930, the file shrinks to 900 bytes; a last row
        // lacking only its line feed is kept and gets one. A file without a header starts again
        // from zero bytes with a new one.
        const bool opened = recorded ? cut_and_continue(appending.get(), reader->complete_length(),
                                                        reader->unterminated())
                                     : cut_and_continue(appending.get(), 0, false) &&
                                           writer.put(format_header(header));
        if (!opened) return complain(STATUS_WRITE_FAILED, cannot_write(results_path));
    }
    if (recorded && !line.compact) {
        if (reader->truncated())
            note("the last row of " + printable(results_path) +
                 " was cut short; its pair is played again");
        if (counts.repeated > 0)
            note(std::to_string(counts.repeated) + " rows of " + printable(results_path) +
                 " repeat others; they count once");
        if (counts.set_aside > 0)
            note(std::to_string(counts.set_aside) + " rows of " + printable(results_path) +
                 " are of warriors no longer in the run or since changed: kept in the file, "
                 "left out of the ranking (--compact drops them)");
    }
    // table.lines has one entry per pair of the run, so 45 pairs with 5 pending make 40 done.
    if (recorded)
        note(printable(results_path) + ": " +
             std::to_string(table.lines.size() - pending.size()) + " pairs done, " +
             std::to_string(pending.size()) + " to play");

    // The play.
    const bool bar_shown = !line.quiet && ProgressBar::is_terminal(err_);
    InterruptGuard interrupt(bar_shown);
    ProgressBar bar(err_, bar_shown, pending.size(), checked.rounds);
    zelkor::TournamentOptions options;
    options.jobs = line.jobs;
    options.seed = seed;
    options.stop = &interrupt.flag();
    uint64_t played = 0;
    // Records a finished pair in the table for the reports and in the results file for a later
    // resume. It changes the table, the counter and the file without a lock of its own, so it
    // relies on being called for one pair at a time. outcome.a and outcome.b must be in the
    // layout's order, since place() gives nothing for a turned pair and its result is used
    // unchecked.
    options.on_pair = [&](const zelkor::PairOutcome& outcome) {
        const uint64_t place = *layout.place(outcome.a, outcome.b);
        table.outcomes[place] = outcome;
        // Marks the pair as known without a line in the file read: known() asks only for a value
        // other than 0, and lines that were read are positive.
        table.lines[place] = -1;
        ++played;
        ResultsRow row;
        row.a = set.files[outcome.a];
        row.b = set.files[outcome.b];
        row.rounds = checked.rounds;
        row.a_wins = outcome.a_wins;
        row.b_wins = outcome.b_wins;
        row.ties = outcome.ties;
        row.seed = outcome.seed;
        row.a_hash = set.warriors[outcome.a].source_hash();
        row.b_hash = set.warriors[outcome.b].source_hash();
        row.a_name = set.warriors[outcome.a].name();
        row.b_name = set.warriors[outcome.b].name();
        // The row is written as soon as its pair ends, so a run stopped later loses none of the
        // pairs recorded before. If the system refuses the write this throws, and the
        // std::runtime_error handler below gives status 1.
        writer.write(row);
        bar.pair_done();
    };
    try {
        zelkor::play_pairs(set.warriors, pending, settings, options);
    } catch (const zelkor::Error& error) {
        bar.finish();
        return complain(STATUS_BAD_INPUT, error.message());
    } catch (const std::bad_alloc&) {
        // Goes on to run_tournament(), which reports it and returns status 4.
        throw;
    } catch (const std::runtime_error& error) {
        bar.finish();
        return complain(STATUS_WRITE_FAILED, error.what());
    }
    bar.finish();
    // Tested before the reports, so an interrupted run prints no ranking and does not commit its
    // JSON file. The status is 128 plus the signal's number, as shells report it: SIGINT, number
    // 2, gives 130. Without a results file the message names the seed, the one thing needed to
    // repeat a run seeded by the clock.
    if (interrupt.signal_number() != 0) {
        std::string message = "interrupted: " + std::to_string(played) + " of " +
                              std::to_string(pending.size()) + " pairs played";
        if (!results_path.empty())
            message += "; --resume " + printable(results_path) + " continues";
        else if (seed)
            message += " (seed " + std::to_string(*seed) + ")";
        return complain(128 + interrupt.signal_number(), message);
    }

    // The reports.
    std::vector<zelkor::PairOutcome> known;
    known.reserve(table.outcomes.size());
    // Collecting by place gives the ranking the same order of outcomes whether pairs were read or
    // played, and in whatever order they finished.
    for (uint64_t place = 0; place < table.outcomes.size(); ++place)
        if (table.known(place)) known.push_back(table.outcomes[place]);
    RunSummary summary{
        set, checked, seed, table,
        zelkor::rank(known, static_cast<int32_t>(set.warriors.size()), checked.rounds)};
    known = {};
    // Broken warriors do not stop the others from being ranked, but the status still tells of them
    // unless a failed write below overrides it with 1.
    int status = set.broken > 0 ? STATUS_BROKEN_WARRIORS : STATUS_OK;
    print_ranking(out_, summary);
    if (output_written("the ranking") != STATUS_OK) status = STATUS_WRITE_FAILED;
    // The report is committed only if all of it was written. This is reached even when standard
    // output failed, so the JSON file does not depend on the printed ranking.
    if (!line.json.empty() && !(write_json(json_file.fd(), summary) && json_file.commit())) {
        complain(STATUS_WRITE_FAILED, cannot_write(line.json) + " (an old file is left as it was)");
        status = STATUS_WRITE_FAILED;
    }
    return status;
}

}  // namespace

int run_tournament(const std::vector<std::string>& args, FILE* out, FILE* err) {
    try {
        // When memory runs out, the Run's locals are destroyed before the handler prints, so its
        // descriptors are closed and its locks given up by then. Other exceptions pass through to
        // the caller.
        return Run(out, err)(args);
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "%s: out of memory\n", PROGRAM);
        return STATUS_OUT_OF_MEMORY;
    }
}

}  // namespace tournament
