// The debugger's log file ("write"), the "shell" command that hands its text
// to the operating system's command processor, "clear" and the paged help.
#include <cstdio>
#include <cstdlib>

#include "debugger/cdb_internal.h"

namespace {

// Each entry is one output line carrying its own newline, so an entry's index plus one is the
// number of lines shown so far; command_help relies on that for paging.
constexpr const char* HELP_TEXT[] = {
    "Command groups:\n",
    "Executing:    continue execute  go       quit     skip     step     thread\n",
    "Listing:      list     search\n",
    "Tracing:      trace    untrace  moveable\n",
    "Editing:      edit     fill\n",
    "Information:  help     progress registers\n",
    "Macro:        calc     echo     if       macro    remark   reset\n",
    "Display:      clear\n",
    "Others:       pqueue   wqueue   pspace   shell    write\n",
    "\n",
    "Command description, shortest abbreviation in ():\n",
    "(ca)lc expr1[,expr2]   calculate expression(s) and echo result(s)\n",
    "(cl)ear                clear cdb screen\n",
    "(c)ontinue *           exit cdb and finish simulation\n",
    "(ec)ho string          print string (for commenting macros)\n",
    "(e)dit [range]         edit core addresses\n",
    "(e(x))ecute [address]  reset process queue to [address] and step\n",
    "(f)ill [range]         fill core addresses with instruction\n",
    "(g)o *                 execute until next trace\n",
    "(h)elp                 show this command summary\n",
    "(if) expression        execute next command in chain if expression is not 0\n",
    "(l)ist [range]         list core addresses\n",
    "(m)acro [name][,file]  execute macro [name] (from [file], [user]=keyboard)\n",
    "(m)acro                list macros\n",
    "(mo)veable on|off      enable/disable copying debug info\n",
    "(pq)ueue [1|2|off]     enter/exit process queue debug mode\n",
    "(ps)pace [1|2|off]     enter/exit pspace debug mode\n",
    "(p)rogress             show result of simulation so far\n",
    "(q)uit                 quit program\n",
    "(r)egisters            show simulator state\n",
    "(rem)ark string        macro comment\n",
    "(res)et                terminate macro/command chain processing\n",
    "(se)arch pattern       search for wildcarded pattern in core\n",
    "(sh)ell [command]      execute OS command\n",
    "(sk)ip [count]         execute [count] steps silently\n",
    "(s)tep *               execute next queued instruction\n",
    "(th)read *             step through current thread\n",
    "(t)race [range]        set trace of core addresses\n",
    "(u)ntrace [range]      clear trace of core addresses\n",
    "(w)rite logfile        write all following output to logfile\n",
    "(w)rite                close logfile\n",
    "(wq)ueue [off]         enter/exit warrior queue debug mode\n",
    "* [address]            set PC to [address], then continue|go|..\n",
    "range: { e | e,e | e, | ,e | , }\n",
    "    e: { [0-9]* | . | $ | A | B | PC | PC1 | PC2 | LINES |\n",
    "         +e | -e | e+e | e-e | e*e | e/e | e%e | !e | e==e | e!=e |\n",
    "         e<e | e>e | e<=e | e>=e | e&&e | e||e | [C-Z] | [C-Z]=e | (e) }\n",
    "macro definition: macro-name=command-chain\n",
    "command-chain: link[~link]*        link: command | !! | ![e]\n",
    "!!: loop start, ![e]: loop end, e: iterations\n",
};

constexpr int HELP_LINES = sizeof HELP_TEXT / sizeof HELP_TEXT[0];
// Ties the table to its expected length: adding or dropping an entry stops the build until this
// number is changed with it.
static_assert(HELP_LINES == 50);

}  // namespace

// The reset runs LogFileCloser, whose fclose writes out buffered text. With no log open it does
// nothing, so command_continue and command_quit call it without a check.
void close_log_file(Program& program) {
    program.cdb.log_file.reset();
}

// An open log is closed first, whatever the argument. So "write b" while "a" is open closes "a"
// and then opens "b", a bare "write" only closes, and a bare "write" with no log open gets the
// usage line.
CommandResult command_write(Program& program, CommandLink& link) {
    CdbState& cdb = program.cdb;
    if (cdb.log_file) {
        // Comes before the close because ordinary output also goes to the log, which can then
        // still take this message.
        cdb_write(program, "Closing logfile\n");
        close_log_file(program);
    } else if (link.argument.empty()) {
        screen_write(program, "Usage: write logfile\n");
        return std::nullopt;
    }
    // Reached with an empty argument only after a log was closed; the bare "write" is then
    // complete.
    if (link.argument.empty()) return std::nullopt;
    // Append mode keeps what an existing file holds and creates a missing one. If the open fails,
    // log_file stays null and the previous log is already closed, so logging is off.
    cdb.log_file.reset(std::fopen(link.argument.c_str(), "a"));
    if (cdb.log_file)
        cdb_write(program, "Opening logfile\n");
    else
        screen_write(program, "Cannot open logfile\n");
    return std::nullopt;
}

CommandResult command_shell(Program& program, CommandLink& link) {
    // A refused command returns before any flush and prints nothing; the debugger just goes on to
    // the next link.
    if (program.debugger_sandbox.refuse_shell) return std::nullopt;
    // Running the user's command is what this command is for; its output
    // goes straight to the console, after everything written so far.
    std::fflush(program.io.out);
    std::fflush(program.io.err);
    // A null argument flushes every open output stream, including the log file, so a command that
    // reads the log finds the text written up to now.
    std::fflush(nullptr);
    int ignored = std::system(link.argument.c_str());
    (void)ignored;
    return std::nullopt;
}

CommandResult command_clear(Program& program, CommandLink&) {
    // The first sequence moves the cursor to the top left, the second erases the screen.
    cdb_write(program, "\x1b[;H\x1b[2J");
    return std::nullopt;
}

CommandResult command_help(Program& program, CommandLink&) {
    bool show_all = false;
    for (int line = 0; line < HELP_LINES; ++line) {
        cdb_write(program, HELP_TEXT[line]);
        // No break is offered after the last line: at index 49 the test 50 < 50 fails and the loop
        // ends by itself. Earlier, a false from page_break abandons the rest of the help.
        if (line + 1 < HELP_LINES && !page_break(program, line + 1, show_all)) break;
    }
    return std::nullopt;
}
