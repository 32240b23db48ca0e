// Presets: the hill settings kept as options files (NAME.opt), found by name
// where the library is installed, where the build installs to, in a folder
// the environment names, or in the source tree the library was built from.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "lib/internal.h"

namespace zelkor {

namespace {

constexpr const char* PRESET_SUFFIX = ".opt";
constexpr const char* PRESET_FOLDER_VARIABLE = "ZELKOR_PRESETS";

// A preset's name is a file name without its suffix: no folders, nothing
// hidden, so that a name cannot reach outside the folders searched.
bool plain_name(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    });
}

// share/zelkor/presets beside the file this code was loaded from: the shared
// library in PREFIX/lib, or the program in PREFIX/bin that linked the static
// one. It finds an installation that was moved or installed to another
// prefix than the one compiled in.
std::string beside_loaded_file() {
    Dl_info info{};
    std::string loaded;
    if (dladdr(reinterpret_cast<void*>(&plain_name), &info) != 0 && info.dli_fname != nullptr)
        loaded = info.dli_fname;
    // The program itself is named as it was started, or not at all.
    if (loaded.empty() || loaded[0] != '/') loaded = "/proc/self/exe";
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(loaded, error);
    if (error) return {};
    return (file.parent_path().parent_path() / "share" / "zelkor" / "presets").string();
}

bool is_preset_file(const std::filesystem::path& path) {
    std::error_code error;
    return path.extension() == PRESET_SUFFIX && std::filesystem::is_regular_file(path, error);
}

std::vector<std::string> names_in(const std::vector<std::string>& folders) {
    std::vector<std::string> names;
    for (const std::string& folder : folders) {
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (is_preset_file(it->path())) names.push_back(it->path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

Settings preset_in(const std::string& name, const std::vector<std::string>& folders) {
    if (plain_name(name)) {
        for (const std::string& folder : folders) {
            const std::filesystem::path file =
                std::filesystem::path(folder) / (name + PRESET_SUFFIX);
            if (is_preset_file(file)) return Settings::from_options({"-@", file.string()});
        }
    }
    std::string message = "\nUnknown preset \"" + name + "\"";
    const std::vector<std::string> names = names_in(folders);
    if (names.empty()) {
        message += "; there are no presets in ";
        for (size_t i = 0; i < folders.size(); ++i) message += (i ? ", " : "") + folders[i];
    } else {
        message += "; the presets are:";
        for (const std::string& known : names) message += " " + known;
    }
    throw Error(Error::Kind::Settings, message + "\n");
}

}  // namespace

std::vector<std::string> Settings::preset_folders() {
    std::vector<std::string> folders;
    auto add = [&](std::string folder) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    };
    add(beside_loaded_file());
#ifdef ZELKOR_INSTALLED_PRESETS
    add(ZELKOR_INSTALLED_PRESETS);
#endif
    if (const char* folder = std::getenv(PRESET_FOLDER_VARIABLE)) add(folder);
#ifdef ZELKOR_SOURCE_PRESETS
    add(ZELKOR_SOURCE_PRESETS);
#endif
    return folders;
}

std::vector<std::string> Settings::preset_names() {
    return names_in(preset_folders());
}

Settings Settings::preset(const std::string& name) {
    return preset_in(name, preset_folders());
}

Settings Settings::preset(const std::string& name, const std::string& folder) {
    return preset_in(name, {folder});
}

}  // namespace zelkor
