// Expanding folders, dropping repeats and assembling the warriors of a run.
#include "warrior_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "display_text.h"

namespace tournament {

namespace {

// A file's identity on this machine, so that "a.red" and "./a.red" are one
// warrior; a path that cannot be looked at is known by its text.
using FileIdentity = std::pair<std::pair<dev_t, ino_t>, std::string>;

FileIdentity identity(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) return {{status.st_dev, status.st_ino}, {}};
    return {{0, 0}, path};
}

struct Loaded {
    zelkor::Warrior warrior;
    std::string diagnostics;
    bool broken = false;
};

Loaded load_one(const std::string& path, const zelkor::Settings& settings) {
    Loaded loaded;
    try {
        loaded.warrior = zelkor::load(path, settings, 2);
        loaded.diagnostics = loaded.warrior.diagnostics();
    } catch (const zelkor::Error& error) {
        loaded.broken = true;
        loaded.diagnostics =
            error.diagnostics().empty() ? std::string(error.what()) + "\n" : error.diagnostics();
    }
    return loaded;
}

}  // namespace

bool expand_word(const std::string& word, std::vector<std::string>& files, FILE* err) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(word, error)) {
        files.push_back(word);  // a file, or a name whose loading will report
        return true;
    }
    std::vector<std::string> found;
    fs::recursive_directory_iterator it(word, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (it->path().extension() == ".red" && it->is_regular_file(kind_error))
            found.push_back(it->path().string());
    }
    if (error) {
        std::fprintf(err, "zelkor-tournament: cannot list the folder %s: %s\n",
                     printable(word).c_str(),
                     error.message().c_str());
        return false;
    }
    if (found.empty())
        std::fprintf(err, "zelkor-tournament: note: the folder %s holds no .red files\n",
                     printable(word).c_str());
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

WarriorSet load_warriors(const std::vector<std::string>& main_words,
                         const std::vector<std::string>& against_words,
                         const zelkor::Settings& settings, int jobs, FILE* err) {
    WarriorSet set;
    std::vector<std::string> main_files, against_files;
    for (const std::string& word : main_words)
        if (!expand_word(word, main_files, err)) ++set.broken;
    for (const std::string& word : against_words)
        if (!expand_word(word, against_files, err)) ++set.broken;

    // Repeats of a file play once, where it first appears.
    std::map<FileIdentity, std::string> seen;
    std::vector<std::string> files;
    std::vector<bool> in_main;
    auto add = [&](const std::vector<std::string>& list, bool main) {
        for (const std::string& file : list) {
            const auto [place, fresh] = seen.emplace(identity(file), file);
            if (!fresh) {
                std::fprintf(err, "zelkor-tournament: note: %s is %s again; it plays once\n",
                             printable(file).c_str(), printable(place->second).c_str());
                continue;
            }
            files.push_back(file);
            in_main.push_back(main);
        }
    };
    add(main_files, true);
    add(against_files, false);

    // Assembling is independent per file; hundreds of files take a while on
    // one core.
    std::vector<Loaded> loaded(files.size());
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            for (size_t i; !failed && (i = next.fetch_add(1)) < files.size();)
                loaded[i] = load_one(files[i], settings);
        } catch (...) {
            // Only memory runs out here; the first such failure is reported.
            if (!failed.exchange(true)) failure = std::current_exception();
        }
    };
    size_t threads_wanted =
        jobs > 0 ? static_cast<size_t>(jobs) : std::max(1u, std::thread::hardware_concurrency());
    threads_wanted = std::min(threads_wanted, std::max<size_t>(files.size() / 8, 1));
    std::vector<std::thread> threads;
    for (size_t t = 1; t < threads_wanted; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);

    int with_warnings = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (loaded[i].broken) {
            // The diagnostics are zelkor-server's, which need not name the file.
            std::fprintf(err, "zelkor-tournament: %s is left out:\n", printable(files[i]).c_str());
            std::fputs(loaded[i].diagnostics.c_str(), err);
            ++set.broken;
            continue;
        }
        with_warnings += !loaded[i].diagnostics.empty();
        set.warriors.push_back(std::move(loaded[i].warrior));
        set.files.push_back(files[i]);
        ++(in_main[i] ? set.main_count : set.against_count);
    }
    // Warnings of warriors that play are zelkor's to show in full; a hill of
    // old warriors would bury everything else under them.
    if (with_warnings > 0)
        std::fprintf(err,
                     "zelkor-tournament: note: %d warrior%s assembled with warnings "
                     "(zelkor-server -b FILE shows them)\n",
                     with_warnings, with_warnings == 1 ? "" : "s");
    return set;
}

}  // namespace tournament
