// Text from outside (warrior names, file paths) as the program prints it on
// a terminal: control bytes, escape sequences and line ends can neither
// break its lines nor drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace replay {

// `text` with every byte below 0x20, 0x7f, each C1 control (U+0080 ..
// U+009F) and every byte that is not part of well-formed UTF-8 written as
// \xNN, and a backslash as \\; everything else as it is.
std::string printable(std::string_view text);

// printable() line by line: the line feeds of a multi-line text (a warrior's
// diagnostics) stay.
std::string printable_lines(std::string_view text);

}  // namespace replay
