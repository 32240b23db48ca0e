// The library's one error type and its version.
#include "lib/internal.h"

namespace zelkor {

const char* version() {
    return "0.9.2";
}

Error::Error(Kind kind, std::string message, std::string diagnostics)
    : std::runtime_error(message), kind_(kind), diagnostics_(std::move(diagnostics)) {}

}  // namespace zelkor
