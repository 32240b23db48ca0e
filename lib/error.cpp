// The library's one error type and its version.
#include "lib/internal.h"

namespace zelkor {

const char* version() {
    return "0.9.2";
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
