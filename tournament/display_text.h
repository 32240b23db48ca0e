// Text from files (warrior names, authors, paths) as the runner shows it on
// a terminal: bytes that would move the cursor, start an escape sequence or
// break a line are written as \xNN, so that a hostile or damaged name can
// neither corrupt the ranking's table nor drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace tournament {

// `text` with control bytes (0x00-0x1f, 0x7f) and the C1 controls (U+0080
// to U+009F, and such bytes outside UTF-8) written as \xNN; other bytes and
// UTF-8 as they are.
std::string printable(std::string_view text);

}  // namespace tournament
