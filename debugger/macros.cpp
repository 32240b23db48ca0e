// Macros: named command chains loaded from macro files (default
// "zelkor.mac") or typed at the keyboard ("user"), held in a table of at most
// MAX_MACROS entries "NAME=chain", listed with a pager and run by handing
// their chain to the chain reader, which splices it in place of the call.
#include <cstdio>
#include <new>

#include "debugger/cdb_internal.h"

namespace {

constexpr const char* DEFAULT_MACRO_FILE = "zelkor.mac";

// Reads one physical line of at most `capacity` characters, without its line
// end ("\n" or "\r\n"); a longer line leaves its rest for the next call.
// Returns false at end of input with nothing read.
bool read_file_line(FILE* in, size_t capacity, std::string& line) {
    line.clear();
    bool any = false;
    while (line.size() < capacity) {
        int c = std::getc(in);
        if (c == EOF) break;
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// One definition line with its continuations. Sets `too_long` when it
// reached MACRO_LINE_LIMIT characters; the line is then cut there.
bool read_definition(FILE* in, std::string& line, bool& too_long) {
    too_long = false;
    if (!read_file_line(in, MACRO_LINE_LIMIT, line)) return false;
    std::string more;
    for (;;) {
        if (line.size() >= MACRO_LINE_LIMIT) {
            too_long = true;
            line.resize(MACRO_LINE_LIMIT);
            return true;
        }
        if (line.empty() || line.back() != '\\') return true;
        line.pop_back();
        if (!read_file_line(in, MACRO_LINE_LIMIT - line.size(), more)) return true;
        line += more;
    }
}

std::string macro_name_of(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// Puts a definition into the table. Returns false when reading must stop.
bool define_macro(Program& program, const std::string& name, const std::string& chain) {
    std::vector<std::string>& table = program.cdb.macros;
    try {
        std::string entry = name + "=" + chain;
        for (std::string& existing : table) {
            if (macro_name_of(existing) == name) {
                existing = std::move(entry);
                return true;
            }
        }
        if (table.size() >= MAX_MACROS) {
            cdb_write_always(program, "Maximum number of macros exceeded\n");
            return false;
        }
        table.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        cdb_write_always(program, "Out of memory allocating macro memory\n");
        return false;
    }
    return true;
}

void read_definitions(Program& program, FILE* in) {
    std::string line;
    bool too_long = false;
    while (read_definition(in, line, too_long)) {
        if (line == ".") return;
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name;
        for (size_t i = 0; i < equals; ++i)
            if (!is_blank(line[i])) name += line[i];
        name = upper_case(name);
        std::string chain = too_long ? text_printf(" echo Macro %s is too long (>= %d chars)~reset",
                                                   name.c_str(), static_cast<int>(MACRO_LINE_LIMIT))
                                     : line.substr(equals + 1);
        if (!define_macro(program, name, chain)) return;
    }
}

}  // namespace

void load_macros(Program& program, const std::string& file_name) {
    if (file_name == "user") {
        cdb_write(program, "[\".\" by itself ends keyboard input]\n");
        std::fflush(program.io.out);
        read_definitions(program, program.io.in);
        return;
    }
    FILE* file = std::fopen(file_name.c_str(), "r");
    if (file == nullptr) {
        cdb_write_always(program, "Cannot open macro file \"" + file_name + "\"\n");
        return;
    }
    read_definitions(program, file);
    std::fclose(file);
}

void run_macro(Program& program, const std::string& name) {
    ChainState& chain = program.cdb.chain;
    std::string wanted = upper_case(name);
    for (const std::string& entry : program.cdb.macros) {
        size_t equals = entry.find('=');
        if (entry.compare(0, equals, wanted) == 0 && equals == wanted.size()) {
            chain.pending_macro = entry.substr(equals + 1);
            chain.macro_pending = true;
            return;
        }
    }
    cdb_write_always(program, "Unknown macro \"" + wanted + "\"\n");
}

void list_macros(Program& program) {
    const std::vector<std::string>& table = program.cdb.macros;
    bool show_all = false;
    for (size_t i = 0; i < table.size(); ++i) {
        cdb_write(program, table[i]);
        cdb_write(program, "\n");
        if (i + 1 < table.size() && !page_break(program, static_cast<int64_t>(i) + 1, show_all))
            break;
    }
}

CommandResult command_macro(Program& program, CommandLink& link) {
    const std::string& text = link.argument;
    const bool table_empty = program.cdb.macros.empty();
    if (text.empty()) {
        if (table_empty) load_macros(program, DEFAULT_MACRO_FILE);
        list_macros(program);
        return std::nullopt;
    }
    size_t name_end = 0;
    while (name_end < text.size() && text[name_end] != ',' && !is_blank(text[name_end])) ++name_end;
    std::string name = text.substr(0, name_end);
    size_t file_start = name_end;
    while (file_start < text.size() && (text[file_start] == ',' || is_blank(text[file_start])))
        ++file_start;
    if (file_start < text.size())
        load_macros(program, text.substr(file_start));
    else if (table_empty)
        load_macros(program, DEFAULT_MACRO_FILE);
    if (name.empty())
        list_macros(program);
    else
        run_macro(program, name);
    return std::nullopt;
}
