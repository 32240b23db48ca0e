// What the library's own files share behind the public header: a warrior's
// data, the conversions between the public settings and the engine's run
// settings, memory streams that stand in for the console, and the set-up of
// an engine record for a battle of assembled warriors. Nothing here is
// installed.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/program.h"
#include "zelkor/zelkor.h"

namespace zelkor {

// One way a source assembled: as warrior 1 of a battle (the registers as the
// option checks leave them) or as a later warrior (the registers cleared).
// The two differ only for a source that reads a register it never assigned.
struct AssembledCode {
    std::string name = "Unknown";
    std::string author = "Anonymous";
    std::vector<CoreCell> code;
    int32_t length = 0;
    int32_t start = 0;
    int32_t pin = 0;
    int32_t pspace_index = -1;  // -1: no PIN statement, -2: PIN declared
    std::string diagnostics;    // standard error of the assembly
    bool failed = false;        // had errors (code empty)
};

struct Warrior::Data {
    AssembledCode first;  // as warrior 1, the one the accessors describe
    AssembledCode later;  // as warrior 2 or later (unused unless reads_registers)
    bool reads_registers = false;
    uint16_t constants_used = 0;  // bits of PredefinedConstant
    Settings settings;            // checked for `warriors`
    int warriors = 2;
    std::string file_name;
    std::string source;
    std::vector<Constant> constants;
    uint64_t source_hash = 0;

    const AssembledCode& as_warrior(int index) const {
        return index == 0 || !reads_registers ? first : later;
    }
};

namespace detail {

// The engine's settings for a battle of `warriors` under `settings`; the
// printing-only fields stay off.
RunSettings to_run_settings(const Settings& settings, int warriors);
Settings from_run_settings(const RunSettings& run);

// Settings::checked, also handing out the registers the checks leave behind
// (what warrior 1 of the program is assembled with).
Settings checked_settings(const Settings& settings, int warriors, Registers* registers);

// A stream that collects what is written to it, closed on destruction.
class MemoryStream {
  public:
    MemoryStream();
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    FILE* file() const { return file_; }
    std::string text();  // everything written so far

  private:
    FILE* file_ = nullptr;
    char* buffer_ = nullptr;
    size_t size_ = 0;
};

// A stream that reads `text`, closed on destruction.
class ReadStream {
  public:
    explicit ReadStream(std::string_view text);
    ~ReadStream();
    ReadStream(const ReadStream&) = delete;
    ReadStream& operator=(const ReadStream&) = delete;
    FILE* file() const { return file_; }

  private:
    FILE* file_ = nullptr;
};

// A stream that swallows what is written to it (a battle context's console:
// the engine writes to it only on paths the library turns into exceptions).
FILE* open_null_stream();

// Loads `warriors` into `program` for a battle under `checked` (settings
// already checked for that many warriors, and every warrior fitting them):
// settings, code, P-space, run state and the seed. Counters start at zero.
void load_battle(Program& program, std::span<const Warrior> warriors, const Settings& checked,
                 std::optional<Seed> seed);

// Warrior::fits for settings already checked for `warriors`.
bool fits_checked(const Warrior::Data& data, const Settings& checked, int warriors,
                  std::string* why);

// Throws Error(Battle) unless 1..36 valid warriors fit `checked`.
void check_warriors(std::span<const Warrior> warriors, const Settings& checked);

// The limit set_allocation_limit gave the calling thread.
uint64_t thread_allocation_limit();

}  // namespace detail
}  // namespace zelkor
