// Warriors: a source assembled by the program's own assembler into an
// immutable, shared record, with the diagnostics the program prints, the
// listing, and what it was assembled under so that a battle of other
// settings can refuse it.
#include <cstdio>
#include <new>
#include <stdexcept>

#include "asm/asm_state.h"
#include "asm/assembler.h"
#include "asm/diagnostics.h"
#include "asm/scanner.h"
#include "core/input_file.h"
#include "disasm/disasm.h"
#include "lib/internal.h"

namespace zelkor {

namespace {

uint64_t fnv1a(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The constants given from outside, refused unless each is a name the
// source could use as it would use its own EQU: an identifier that no
// keyword or predefined constant takes, given once.
void check_constants(std::span<const Constant> constants) {
    static const char* const kPredefined[] = {
        "CORESIZE", "MAXPROCESSES", "MAXCYCLES", "MAXLENGTH",  "MINDISTANCE",
        "VERSION",  "WARRIORS",     "ROUNDS",    "PSPACESIZE", "CURLINE"};
    for (size_t k = 0; k < constants.size(); ++k) {
        const std::string& name = constants[k].name;
        const std::string quoted = "constant name '" + name + "'";
        if (name.empty()) throw std::invalid_argument("a constant name is empty");
        if (!(is_letter(name[0]) || name[0] == '_'))
            throw std::invalid_argument(quoted + " does not begin with a letter or '_'");
        for (char c : name)
            if (!is_name_char(c))
                throw std::invalid_argument(
                    quoted + " holds a character other than letters, digits and '_'");
        if (name.size() > 200)
            throw std::invalid_argument(quoted + " is longer than 200 characters");
        const std::string upper = upper_copy(name);
        if (lookup_opcode(upper) < OPCODE_WORDS || lookup_modifier(upper) < MODIFIER_WORDS ||
            upper == "EQU" || upper == "FOR" || upper == "ROF")
            throw std::invalid_argument(quoted + " is a Redcode keyword");
        for (const char* predefined : kPredefined)
            if (name == predefined)
                throw std::invalid_argument(quoted + " is a predefined constant");
        for (size_t j = 0; j < k; ++j)
            if (constants[j].name == name) throw std::invalid_argument(quoted + " is given twice");
    }
}

// A fresh engine record for one assembly: the run settings of the battle,
// the console in memory, the registers as given and the constants from
// outside.
struct AssemblyRun {
    std::unique_ptr<Program> program = std::make_unique<Program>();
    detail::MemoryStream out, err;
    detail::ReadStream in{std::string_view()};

    AssemblyRun(const RunSettings& settings, const Registers& registers,
                std::span<const Constant> constants = {}) {
        for (const Constant& c : constants)
            program->assembler.outside_constants.emplace_back(c.name, std::to_string(c.value));
        program->settings = settings;
        program->registers = registers;
        program->registers.assigned = 0;
        program->registers.read_unassigned = 0;
        program->io.in = in.file();
        program->io.out = out.file();
        program->io.err = err.file();
    }
};

// Assembles `source` (or, with `path` and no source, the file) in `run`.
// Returns the assembler's status; throws std::bad_alloc for memory.
int assemble_in(AssemblyRun& run, const std::string* source, const std::string& file_name) {
    Program& program = *run.program;
    program.warriors[0].file_name = file_name;
    try {
        if (source) {
            detail::ReadStream input(*source);
            return assemble_stream(program, input.file(), file_name, 0);
        }
        return assemble_file(program, file_name, 0);
    } catch (const ProgramExit& end) {
        if (end.value == -2) throw std::bad_alloc();
        return 3;  // too many messages, or a broken invariant: no warrior
    }
}

AssembledCode take_code(AssemblyRun& run, int status) {
    Program& program = *run.program;
    ::Warrior& warrior = program.warriors[0];
    AssembledCode code;
    code.name = warrior.name;
    code.author = warrior.author;
    code.code = std::move(warrior.code);
    code.length = warrior.length;
    code.start = warrior.start;
    code.pin = warrior.pin;
    code.pspace_index = warrior.pspace_index;
    // The internal-consistency message goes to standard output; it belongs
    // with the diagnostics here.
    code.diagnostics = run.err.text() + run.out.text();
    code.failed = status != 0;
    return code;
}

// What the assembler said, as the error of a source that did not assemble.
[[noreturn]] void assembly_failed(const AssembledCode& code) {
    throw Error(Error::Kind::Assembly, code.diagnostics, code.diagnostics);
}

// Assembles as the program does for warrior 1 (with the registers the
// checks leave) and, when the source reads a register it did not assign,
// again as a later warrior (registers cleared).
std::shared_ptr<Warrior::Data> assemble_data(const std::string* source,
                                             const std::string& file_name, const Settings& settings,
                                             int warriors, std::span<const Constant> constants) {
    Registers first_registers;
    const Settings checked = detail::checked_settings(settings, warriors, &first_registers);
    const RunSettings run_settings = detail::to_run_settings(checked, warriors);

    auto data = std::make_shared<Warrior::Data>();
    data->settings = checked;
    data->warriors = warriors;
    data->file_name = file_name;

    AssemblyRun first(run_settings, first_registers, constants);
    const int status = assemble_in(first, source, file_name);
    data->first = take_code(first, status);
    data->constants_used = first.program->assembler.constants_used;
    data->reads_registers = first.program->registers.read_unassigned != 0;
    if (data->first.failed) assembly_failed(data->first);

    if (data->reads_registers) {
        AssemblyRun later(run_settings, Registers{}, constants);
        const int later_status = assemble_in(later, source, file_name);
        data->later = take_code(later, later_status);
        data->constants_used |= later.program->assembler.constants_used;
    }
    data->source = source ? *source : std::string();
    data->constants.assign(constants.begin(), constants.end());
    std::string identity = data->source;
    for (const Constant& c : constants) {
        // A NUL cannot stand in a source line: the constants cannot be
        // mistaken for source text.
        identity.push_back('\0');
        identity += c.name + "=" + std::to_string(c.value);
    }
    data->source_hash = fnv1a(identity);
    return data;
}

static_assert(input_file_limit == INPUT_FILE_LIMIT);

enum class FileRead { Read, Failed, TooLarge };

// The bytes of a file, up to INPUT_FILE_LIMIT.
FileRead read_bytes(const std::string& path, std::string& bytes) {
    FILE* file = open_input_file(path);
    if (file == nullptr) return FileRead::Failed;
    char buffer[65536];
    size_t got;
    FileRead result = FileRead::Read;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (static_cast<int64_t>(bytes.size() + got) > INPUT_FILE_LIMIT) {
            result = FileRead::TooLarge;
            break;
        }
        bytes.append(buffer, got);
    }
    if (result == FileRead::Read && std::ferror(file) != 0) result = FileRead::Failed;
    std::fclose(file);
    return result;
}

// A file that cannot be loaded, with what the assembler reports for it.
[[noreturn]] void file_refused(const Settings& settings, int warriors, Message message,
                               const std::string& argument) {
    const Settings checked = settings.checked(warriors);
    AssemblyRun run(detail::to_run_settings(checked, warriors), Registers{});
    report_diagnostic(*run.program, message, nullptr, argument);
    const std::string diagnostics = run.err.text();
    throw Error(Error::Kind::File, diagnostics, diagnostics);
}

// A path as it can be shown: a NUL byte as \0.
std::string shown_path(const std::string& path) {
    std::string shown;
    for (char c : path) {
        if (c == '\0')
            shown += "\\0";
        else
            shown.push_back(c);
    }
    return shown;
}

}  // namespace

Warrior::Warrior() = default;
Warrior::Warrior(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

const Warrior::Data& Warrior::data() const {
    if (!data_) throw Error(Error::Kind::Battle, "An empty warrior has no data");
    return *data_;
}

const std::string& Warrior::name() const {
    return data().first.name;
}
const std::string& Warrior::author() const {
    return data().first.author;
}
const std::string& Warrior::file_name() const {
    return data().file_name;
}
int32_t Warrior::length() const {
    return data().first.length;
}
int32_t Warrior::start() const {
    return data().first.start;
}
const std::string& Warrior::diagnostics() const {
    return data().first.diagnostics;
}
const std::string& Warrior::source() const {
    return data().source;
}
const Settings& Warrior::settings() const {
    return data().settings;
}
int Warrior::assembled_warriors() const {
    return data().warriors;
}
const std::vector<Constant>& Warrior::constants() const {
    return data().constants;
}
uint64_t Warrior::source_hash() const {
    return data().source_hash;
}

std::string Warrior::listing() const {
    const Data& d = data();
    auto program = std::make_unique<Program>();
    program->settings = detail::to_run_settings(d.settings, d.warriors);
    detail::MemoryStream out;
    program->io.out = out.file();
    const AssembledCode& code = d.first;
    std::fprintf(out.file(), "Program \"%s\" (length %d) by \"%s\"\n\n", code.name.c_str(),
                 code.length, code.author.c_str());
    print_warrior_listing(*program, code.code, code.length, code.start);
    std::fputs("\n", out.file());
    return out.text();
}

bool Warrior::fits(const Settings& settings, int warriors, std::string* why) const {
    const Data& d = data();
    Settings checked;
    try {
        checked = settings.checked(warriors);
    } catch (const Error& error) {
        if (why) *why = error.what();
        return false;
    }
    return detail::fits_checked(d, checked, warriors, why);
}

namespace detail {

bool fits_checked(const Warrior::Data& d, const Settings& s, int warriors, std::string* why) {
    const Settings& a = d.settings;
    auto used = [&](PredefinedConstant c) { return ((d.constants_used >> c) & 1) != 0; };
    const char* differs = nullptr;
    if (s.core_size != a.core_size)
        differs = "core size";
    else if (s.max_length != a.max_length)
        differs = "maximum length";
    else if (s.icws88 != a.icws88)
        differs = "ICWS'88 rules";
    else if (used(CONSTANT_MAXPROCESSES) && s.processes != a.processes)
        differs = "MAXPROCESSES";
    else if (used(CONSTANT_MAXCYCLES) && s.cycles != a.cycles)
        differs = "MAXCYCLES";
    else if (used(CONSTANT_MINDISTANCE) && s.min_distance != a.min_distance)
        differs = "MINDISTANCE";
    else if (used(CONSTANT_WARRIORS) && warriors != d.warriors)
        differs = "WARRIORS";
    else if (used(CONSTANT_ROUNDS) && s.rounds != a.rounds)
        differs = "ROUNDS";
    else if (used(CONSTANT_PSPACESIZE) && s.pspace_size != a.pspace_size)
        differs = "PSPACESIZE";
    else if (d.reads_registers && (warriors != d.warriors || s.formula != a.formula))
        differs = "the registers it reads (number of warriors, score formula)";
    if (differs == nullptr) return true;
    if (why)
        *why = "Warrior \"" + d.first.name + "\"" +
               (d.file_name.empty() ? std::string() : " (" + d.file_name + ")") +
               " was assembled for other settings: " + differs + " differs";
    return false;
}

}  // namespace detail

Warrior assemble(std::string_view source, const Settings& settings, std::string_view file_name,
                 int warriors) {
    return assemble(source, settings, file_name, warriors, {});
}

Warrior assemble(std::string_view source, const Settings& settings, std::string_view file_name,
                 int warriors, std::span<const Constant> constants) {
    check_constants(constants);
    const std::string text(source);
    return Warrior(assemble_data(&text, std::string(file_name), settings, warriors, constants));
}

Warrior load(const std::string& path, const Settings& settings, int warriors) {
    return load(path, settings, warriors, {});
}

Warrior load(const std::string& path, const Settings& settings, int warriors,
             std::span<const Constant> constants) {
    // The system would see only the name up to the NUL: another file.
    if (path.find('\0') != std::string::npos)
        file_refused(settings, warriors, Message::FileNameHasNul, shown_path(path));
    check_constants(constants);
    std::string bytes;
    const FileRead read = read_bytes(path, bytes);
    if (read == FileRead::TooLarge)
        file_refused(settings, warriors, Message::FileTooLarge, path);
    if (read == FileRead::Failed) {
        // Let the assembler meet the file as the program does, for its
        // exact message ("Unable to open file", "Unable to read file").
        const Settings checked = settings.checked(warriors);
        AssemblyRun run(detail::to_run_settings(checked, warriors), Registers{});
        const int status = assemble_in(run, nullptr, path);
        const std::string diagnostics = run.err.text();
        bytes.clear();
        if (status != 0 || read_bytes(path, bytes) != FileRead::Read)
            throw Error(Error::Kind::File, diagnostics, diagnostics);
    }
    return Warrior(assemble_data(&bytes, path, settings, warriors, constants));
}

}  // namespace zelkor
