// The library's one error type and its version.
#include <string_view>

#include "lib/internal.h"

namespace zelkor {

// The header's version macros are written out for readers of the header;
// the build checks them against the project's version.
#ifdef ZELKOR_PROJECT_VERSION
static_assert(std::string_view(ZELKOR_VERSION_STRING) == ZELKOR_PROJECT_VERSION,
              "ZELKOR_VERSION_STRING differs from the project's version");
static_assert(ZELKOR_VERSION_MAJOR == ZELKOR_PROJECT_VERSION_MAJOR &&
                  ZELKOR_VERSION_MINOR == ZELKOR_PROJECT_VERSION_MINOR &&
                  ZELKOR_VERSION_PATCH == ZELKOR_PROJECT_VERSION_PATCH,
              "ZELKOR_VERSION_MAJOR, _MINOR or _PATCH differ from the project's version");
#endif

const char* version() {
    return ZELKOR_VERSION_STRING;
}

Error::Error(Kind kind, std::string message, std::string diagnostics)
    : std::runtime_error(message), kind_(kind), diagnostics_(std::move(diagnostics)) {}

std::string Error::message() const {
    std::string_view text = what();
    while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace zelkor
