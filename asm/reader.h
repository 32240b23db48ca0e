// Source input: logical lines of at most 255 characters (longer lines split,
// backslash continuation, CR LF), comment cutting, the comment directives
// (NAME, AUTHOR, DATE, VERSION applied at once; DEBUG, TRACE, BREAK, ASSERT
// kept for later phases) and the REDCODE framing marker.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/program.h"

constexpr size_t LINE_LIMIT = 255;  // characters of one logical line

// Reads one source from `input` into the read list. `inside_redcode` is the
// framing state of that input, updated for the next source. Returns false
// after a stream error (already reported as "Unable to read file") and when
// the source holds more than INPUT_FILE_LIMIT bytes (reported as too large).
bool read_source(Program& program, FILE* input, Warrior& warrior, bool& inside_redcode,
                 const std::string& file_name);

// A comment line whose first token is ";": `pos` is just after the ";".
// Applies NAME/AUTHOR/DATE/VERSION to `warrior`, records kept directive lines
// in the read list, and tells whether the line is a REDCODE marker.
bool read_directive(Program& program, Warrior& warrior, std::string_view line, size_t pos,
                    int32_t line_number);

// Records `text` as a source line numbered `number` and appends a statement
// holding it to the read list.
void record_statement(Program& program, std::string_view text, int32_t number);
