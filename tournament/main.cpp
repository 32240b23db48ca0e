// zelkor-tournament: round robins, benchmarks and hills of two-warrior
// battles on every core. The program's entry: the run, and a last net for
// what no part of it expects (running out of memory).
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "run.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return tournament::run_tournament(args, stdout, stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("zelkor-tournament: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zelkor-tournament: %s\n", error.what());
    }
    // Not 1, which says that a result could not be written.
    return 4;
}
