// Finding presets by name in the installed folder or the source tree.
#include "presets.h"

#include <zelkor/zelkor.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tournament {

namespace {

// Turns a preset name into the path of an .opt file. The directories are kept in order of
// preference: default_preset_places() fills them, find_preset() returns the first match, and
// known_presets() gathers the names from all of them, which find_preset() needs only for the text
// of its error. A directory that cannot be opened counts as holding nothing.
constexpr const char* PRESET_SUFFIX = ".opt";

// A name is a file name without its suffix: no folders, nothing hidden.
bool plain_name(const std::string& name) {
    // The leading dot test also turns away "..", which the character test below would let through.
    if (name.empty() || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    });
}


}  // namespace

// The library's folders, so that the runner finds a preset wherever a
// program using the library would (installed, ZELKOR_PRESETS, source tree).
PresetPlaces default_preset_places() {
    PresetPlaces places;
    places.directories = zelkor::Settings::preset_folders();
    return places;
}

std::vector<std::string> known_presets(const PresetPlaces& places) {
    std::vector<std::string> names;
    for (const std::string& directory : places.directories) {
        std::error_code error;
        for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
             it.increment(error)) {
            const std::filesystem::path& path = it->path();
            if (path.extension() == PRESET_SUFFIX && it->is_regular_file(error))
                names.push_back(path.stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    // unique() drops only neighbouring repeats, so it relies on the sort; a preset in both
    // directories is listed once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::string find_preset(const std::string& name, const PresetPlaces& places) {
    if (plain_name(name)) {
        for (const std::string& directory : places.directories) {
            // The suffix is appended, not swapped in, so "a.b" looks for a.b.opt.
            const std::filesystem::path file =
                std::filesystem::path(directory) / (name + PRESET_SUFFIX);
            std::error_code error;
            if (std::filesystem::is_regular_file(file, error)) return file.string();
        }
    }
    const std::vector<std::string> names = known_presets(places);
    std::string message = "unknown preset \"" + name + "\"; ";
    if (names.empty()) {
        message += "no presets were found (looked in";
        for (const std::string& directory : places.directories) message += " " + directory;
        message += ")";
    } else {
        message += "the presets are:";
        for (const std::string& known : names) message += " " + known;
    }
    throw UsageError(message);
}

}  // namespace tournament
