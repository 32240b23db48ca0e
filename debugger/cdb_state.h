// The debugger's state for the whole run: what is viewed and addressed, the
// last range, output routing, the log file, the command chain being worked
// through and the macro table. It lives in Program and is never reset between
// debugger entries, so a chain can go on after the battle has run a while.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct Program;

// What the items shown and addressed by the commands are.
enum ViewMode : int32_t {
    core_view = 0,    // core cells; the index is the address
    pqueue_view = 1,  // processes of viewed_warrior; item 0 is the one executing
    wqueue_view = 2,  // the warriors, by table index
    pspace_view = 3,  // P-space cells of viewed_warrior; cell 0 is its last_result
};

// Routing of ordinary output, set by every command link.
enum OutputMode : int32_t {
    normal_output = 0,  // screen and log file
    log_only = 1,       // leading "@": log file only
    silent = 2,         // leading "&": nothing
};

// A request from a command to the chain reader.
enum ChainControl : int32_t {
    no_control = 0,
    skip_next = 1,    // a false "if": drop the next link
    reset_chain = 2,  // "reset": drop the rest of the chain
};

// Capacities of the debugger's text buffers.
constexpr size_t MAX_WORD_LENGTH = 80;        // a command word
constexpr size_t MAX_ARGUMENT_LENGTH = 80;    // the argument text of a link
constexpr size_t MAX_EXPRESSION_LENGTH = 80;  // an expression, before and after symbols
constexpr size_t MAX_CHAIN_LENGTH = 500;      // an input line, a chain with macros spliced in
constexpr int MAX_LOOP_NESTING = 12;
constexpr size_t MAX_MACROS = 200;
constexpr size_t MACRO_LINE_LIMIT = 255;  // a macro file line this long is refused

// Renders one item of the current view as a text line ending in a newline.
using ItemFormatter = std::string (*)(const Program&, int32_t index);

// The command chain being executed and the input line history.
struct ChainState {
    std::string buffer;       // at most MAX_CHAIN_LENGTH characters
    int next = -1;            // start of the next link; -1 when the chain is used up
    int last_link_start = 0;  // start of the link handed out last
    std::array<int64_t, MAX_LOOP_NESTING + 1> loop_counter{};  // 0: no count taken yet
    int loop_level = 0;                                        // loops currently open
    bool macro_pending = false;
    std::string pending_macro;    // a macro's chain waiting to be spliced in
    std::string remembered_line;  // last input line not empty and not starting with white space
};

struct LogFileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

struct CdbState {
    ViewMode view = core_view;
    int32_t dot = 0;                         // the current item "."
    int32_t view_size = 0;                   // items in the current view
    ItemFormatter item_formatter = nullptr;  // nullptr: the core view's line
    int32_t viewed_warrior = -1;             // table index; -1: none
    int32_t other_warrior = -1;              // current's next, taken at every entry
    int32_t range_start = 0;
    int32_t range_end = 0;
    bool range_comma = false;
    OutputMode output_mode = normal_output;
    int64_t skip_count = 0;  // entries that return step at once, silently
    std::unique_ptr<FILE, LogFileCloser> log_file;
    ChainControl chain_control = no_control;
    ChainState chain;
    std::vector<std::string> macros;  // "NAME=chain", at most MAX_MACROS
};
