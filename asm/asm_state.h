// State of the assembler, held in Program. Most of it lives for one source's
// assembly and is reset at its start; the framing state of standard input, the
// symbol table shared by typed lines (single-line assembly) and the trace and
// directive marks those lines leave behind outlive a call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// One line of source that yields a statement: its text with the comment cut
// off, and its logical line number (the target address in single-line
// assembly). Diagnostics quote both.
struct SourceLine {
    std::string text;
    int32_t number = 0;
};
using SourceRef = std::shared_ptr<const SourceLine>;

// An entry of the read list or of the expanded list.
struct StatementLine {
    std::string text;
    bool trace = false;  // expanded list only: becomes the cell's trace flag
    SourceRef source;
};

enum class SymbolKind : uint8_t {
    Text,   // EQU definition or predefined constant
    Stack,  // FOR loop counter
    Label,  // address label
};

// Names sharing one definition. Label values are instruction offsets (kept at
// full width, so typed lines at high core addresses get true distances);
// Stack values are the 16-bit iteration number.
struct SymbolGroup {
    std::vector<std::string> names;  // newest first, as declared
    SymbolKind kind = SymbolKind::Label;
    int32_t value = 0;
    std::vector<StatementLine> lines;  // Text only: the text lines
    bool in_use = false;               // set while the text is being expanded
    int8_t constant = -1;              // predefined constant: its PredefinedConstant
};

// The predefined constants, in the order they are created; a bit of
// AssemblerState::constants_used each.
enum PredefinedConstant : int8_t {
    CONSTANT_CORESIZE,
    CONSTANT_MAXPROCESSES,
    CONSTANT_MAXCYCLES,
    CONSTANT_MAXLENGTH,
    CONSTANT_MINDISTANCE,
    CONSTANT_VERSION,
    CONSTANT_WARRIORS,
    CONSTANT_ROUNDS,
    CONSTANT_PSPACESIZE,
    CONSTANT_COUNT,
};

// Assembler trace state for the TRACE and BREAK directives.
enum class TraceState : uint8_t { Off, Trace, BreakPending, BreakArmed };

// One distinct (message, line) pair reported for the current source.
struct DiagnosticRecord {
    int message = 0;
    int32_t line = 0;
    int32_t count = 0;
};

struct AssemblerState {
    // --- outlives a call -------------------------------------------------
    bool stdin_inside_redcode = false;  // framing state of standard input
    bool constants_defined = false;     // predefined constants are in the table
    int last_warrior = 0;               // warrior that typed NAME/AUTHOR lines change
    // Constants given from outside the source (the library's callers), as
    // (name, text): defined with the predefined ones, as if the source began
    // with "name EQU text" lines. Empty for the programs.
    std::vector<std::pair<std::string, std::string>> outside_constants;
    // Bounds on a pass's work below the assembler's own (MAX_EXPANDED_LINES,
    // MAX_ENCODE_WORK), for a harness that assembles untrusted input by the
    // million (the fuzz targets); -1, as the programs leave them: the
    // assembler's own bounds.
    int64_t expanded_lines_bound = -1;
    int64_t encode_work_bound = -1;

    // Symbol table, oldest group first; `index` maps a name to the groups that
    // hold it, oldest first, so a lookup takes the newest.
    std::vector<std::unique_ptr<SymbolGroup>> symbols;
    std::unordered_map<std::string, std::vector<SymbolGroup*>> index;
    std::vector<std::string> pending_labels;  // oldest first; at most 7
    // Predefined constants looked up since the start of the last source (a
    // bit per PredefinedConstant): what a warrior's code may depend on.
    uint16_t constants_used = 0;

    TraceState trace_state = TraceState::Off;
    bool debug_enabled = true;  // DEBUG OFF disables TRACE and BREAK

    // --- one source (or one typed line) ----------------------------------
    std::vector<StatementLine> read_list;
    std::vector<StatementLine> expanded_list;
    bool assert_missing = true;
    int pass_number = 0;
    bool single_line = false;  // assemble_line is running

    // Diagnostics.
    int32_t errors = 0;
    int32_t warnings = 0;
    std::vector<DiagnosticRecord> records;

    // Substitution pass.
    std::string output;  // statement being built, at most 255 chars
    int64_t instruction_counter = 0;
    int64_t counter_start = 0;  // counter value the pass started from
    int32_t skip_depth = 0;
    bool continue_mark = true;
    // Current line position: a line of the read list or of a text being
    // expanded. FOR blocks and EQU look-ahead walk on from it in that list.
    const std::vector<StatementLine>* current_list = nullptr;
    size_t current_index = 0;
    SourceRef current_source;    // line that diagnostics quote
    int32_t nesting = 0;         // open Text expansions and FOR blocks
    int64_t lines_expanded = 0;  // work done, bounded against hostile input
    bool work_exhausted = false;

    // Encoding pass.
    int64_t encode_counter = 0;  // offset of the instruction being encoded
    int64_t encode_work = 0;     // symbol replacements, bounded as above
};
