// Presets: named options files (presets/NAME.opt) holding a hill's battle
// settings, found where they are installed (share/zelkor/presets under the
// program's prefix) or in the source tree the program was built from.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"

namespace tournament {

// The places to look, best first: the installed folder relative to the
// running executable, then the source tree's presets/.
PresetPlaces default_preset_places();

// The file of preset NAME. Throws UsageError naming the known presets when
// there is none of that name.
std::string find_preset(const std::string& name, const PresetPlaces& places);

// The names of every preset found, sorted, without repeats.
std::vector<std::string> known_presets(const PresetPlaces& places);

}  // namespace tournament
