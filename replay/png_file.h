// Writing an image as a PNG file (libpng; built only when it is found).
#pragma once

#include <string>

#include "picture.h"

namespace replay {

// Writes `image` to `path`; throws std::runtime_error with the reason when
// the file cannot be written.
void write_png(const Image& image, const std::string& path);

}  // namespace replay
