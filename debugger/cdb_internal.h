// Declarations shared by the debugger's source files: output routing, the
// chain reader, link splitting, the debugger's expressions, the views' items
// and the command handlers that the dispatch table in cdb.cpp points at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/program.h"

// One command link, split up by parse_link.
struct CommandLink {
    std::string text;      // the link as read, prefix and argument included
    std::string word;      // command word, at most MAX_WORD_LENGTH letters
    std::string argument;  // at most MAX_ARGUMENT_LENGTH characters, trailing blanks removed
    bool range_ok = true;  // whether the range parts evaluated
};

// What a command hands back: nothing (the command loop goes on) or the
// debug_state that ends the debugger entry.
using CommandResult = std::optional<DebugState>;
using CommandHandler = CommandResult (*)(Program&, CommandLink&);

// ---- text helpers (cdb.cpp)
std::string text_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool is_blank(char c);
bool is_letter(char c);
std::string upper_case(std::string text);
size_t skip_blanks(const std::string& text, size_t position);

// ---- output (output.cpp)
// Ordinary output: log file unless silent, screen when normal.
void cdb_write(Program& program, const std::string& text);
// Prompts and messages: log file when open, screen always.
void cdb_write_always(Program& program, const std::string& text);
void bad_argument(Program& program, const std::string& argument);
// Writes text to the screen only, bypassing the log.
void screen_write(Program& program, const std::string& text);
// Appends text to the open log file, reporting a failed write.
void log_write(Program& program, const std::string& text);
// Shows the items first .. last of the current view, paged.
void show_items(Program& program, int32_t first, int32_t last);
// The pager of fixed texts (help, macro list): called after each line but the
// last, with the number of lines written so far. It asks for a reply after
// the 22nd line and after every 23 more; false means the reader asked to stop.
bool page_break(Program& program, int64_t lines_written, bool& show_all);

// ---- chain reader (chain.cpp)
std::string read_link(Program& program, const std::string& prompt);

// ---- links and expressions (cdb.cpp, symbols.cpp)
CommandLink parse_link(Program& program, const std::string& text);
int32_t command_hash(const std::string& word);
enum class DebugEval { ok, error, absent };
DebugEval eval_debug_expression(Program& program, const std::string& text, int32_t& value);

// ---- views (views.cpp)
int32_t reduce_into(int64_t value, int64_t size);
int32_t reduce_into_view(const Program& program, int64_t value);
std::string item_line(const Program& program, int32_t index);
std::string process_line(const Program& program, int32_t index);
std::string warrior_line(const Program& program, int32_t index);
std::string pspace_line(const Program& program, int32_t index);
// The warrior whose queue or P-space is viewed (current when none is set).
int32_t viewed_warrior(const Program& program);
// A warrior's next address: pc for the current warrior, else the entry at its
// queue's read position.
int32_t next_address(const Program& program, int32_t warrior);
// Entry k (k >= 1) of a warrior's queue: the k-th entry from its read position.
int32_t queue_entry(const Program& program, int32_t warrior, int64_t k);
// The address of a process item of the viewed warrior: pc for item 0.
int32_t process_address(const Program& program, int32_t item);
// The core address the item of the current view stands for.
int32_t item_target(const Program& program, int32_t item);
// Number of items the process queue view of a warrior has.
int32_t process_view_size(const Program& program, int32_t warrior);
void leave_view(Program& program);

// ---- commands
// cdb.cpp
CommandResult command_if(Program&, CommandLink&);
CommandResult command_reset(Program&, CommandLink&);
CommandResult command_remark(Program&, CommandLink&);
CommandResult command_hash_word(Program&, CommandLink&);
// exec_commands.cpp
CommandResult command_continue(Program&, CommandLink&);
CommandResult command_go(Program&, CommandLink&);
CommandResult command_step(Program&, CommandLink&);
CommandResult command_thread(Program&, CommandLink&);
CommandResult command_skip(Program&, CommandLink&);
CommandResult command_execute(Program&, CommandLink&);
CommandResult command_quit(Program&, CommandLink&);
CommandResult command_registers(Program&, CommandLink&);
CommandResult command_progress(Program&, CommandLink&);
CommandResult command_pqueue(Program&, CommandLink&);
CommandResult command_wqueue(Program&, CommandLink&);
CommandResult command_pspace(Program&, CommandLink&);
// view_commands.cpp
CommandResult command_list(Program&, CommandLink&);
CommandResult command_empty_word(Program&, CommandLink&);
CommandResult command_search(Program&, CommandLink&);
CommandResult command_edit(Program&, CommandLink&);
CommandResult command_fill(Program&, CommandLink&);
CommandResult command_trace(Program&, CommandLink&);
CommandResult command_untrace(Program&, CommandLink&);
CommandResult command_moveable(Program&, CommandLink&);
CommandResult command_calc(Program&, CommandLink&);
CommandResult command_echo(Program&, CommandLink&);
bool pattern_matches(const std::string& pattern, const std::string& line);
// log_shell_help.cpp
CommandResult command_write(Program&, CommandLink&);
CommandResult command_shell(Program&, CommandLink&);
CommandResult command_clear(Program&, CommandLink&);
CommandResult command_help(Program&, CommandLink&);
void close_log_file(Program& program);
// macros.cpp
CommandResult command_macro(Program&, CommandLink&);
void load_macros(Program& program, const std::string& file_name);
void run_macro(Program& program, const std::string& name);
void list_macros(Program& program);
