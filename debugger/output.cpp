// The debugger's output routing (screen, log file, or neither, as the link's
// "@" / "&" prefix asks) and the two pagers: the item lister of the views and
// the page breaks of fixed texts such as the help.
#include <cstdio>

#include "debugger/cdb_internal.h"

namespace {

constexpr const char* MORE_PROMPT = " RET for more, q to quit, a for all ";

// The reply to a pager prompt: 'q' to stop, 'a' for all, anything else for
// the next page.
char pager_reply(Program& program) {
    std::string reply = read_link(program, MORE_PROMPT);
    size_t position = skip_blanks(reply, 0);
    char c = position < reply.size() ? reply[position] : '\0';
    if (c == 'q' || c == 'Q') return 'q';
    if (c == 'a' || c == 'A') return 'a';
    return ' ';
}

}  // namespace

void screen_write(Program& program, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), program.io.out);
}

void log_write(Program& program, const std::string& text) {
    FILE* log = program.cdb.log_file.get();
    if (log == nullptr) return;
    // Flushed at once, so that a full disk shows with the write that hit it.
    size_t written = std::fwrite(text.data(), 1, text.size(), log);
    if (written != text.size() || std::fflush(log) != 0) {
        std::clearerr(log);
        std::fputs("Write error - disk full?\n", program.io.err);
    }
}

void cdb_write(Program& program, const std::string& text) {
    if (program.cdb.output_mode != silent) log_write(program, text);
    if (program.cdb.output_mode == normal_output) screen_write(program, text);
}

void cdb_write_always(Program& program, const std::string& text) {
    log_write(program, text);
    screen_write(program, text);
}

void bad_argument(Program& program, const std::string& argument) {
    cdb_write_always(program, "Bad argument \"" + argument + "\"\n");
}

void show_items(Program& program, int32_t first, int32_t last) {
    CdbState& cdb = program.cdb;
    // Callers pass indices in the view; reducing again keeps the walk finite
    // whatever they pass.
    first = reduce_into_view(program, first);
    last = reduce_into_view(program, last);
    cdb_write(program, item_line(program, first));
    if (first == last) return;
    int64_t lines = 0;
    int32_t i = first;
    for (;;) {
        i = (i + 1 == cdb.view_size) ? 0 : i + 1;
        if (cdb.output_mode == normal_output && lines == 22 && i != last) {
            char reply = pager_reply(program);
            if (reply == 'q') {
                cdb_write(program, "\n");
                return;
            }
            lines = reply == 'a' ? 23 : 0;
        } else {
            ++lines;
        }
        cdb_write(program, item_line(program, i));
        if (i == last) return;
    }
}

bool page_break(Program& program, int64_t lines_written, bool& show_all) {
    if (show_all || program.cdb.output_mode != normal_output) return true;
    if (lines_written < 22 || (lines_written - 22) % 23 != 0) return true;
    char reply = pager_reply(program);
    if (reply == 'q') {
        cdb_write(program, "\n");
        return false;
    }
    if (reply == 'a') show_all = true;
    return true;
}
