// Program entry of both builds: one Program record for the whole run, the
// arguments handed to the driver, its exit value handed to the system.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver/driver.h"
#ifndef SERVER_BUILD
#include "debugger/cdb.h"
#endif

int main(int argc, char** argv) {
    // The record is large (36 warriors with their counters); it lives on the
    // heap, and a failure to get it is reported like any other.
    std::unique_ptr<Program> program(new (std::nothrow) Program);
    if (program == nullptr) {
        std::fputs("Out of memory\n", stderr);
        return -2;
    }
#ifndef SERVER_BUILD
    program->enter_debugger = enter_debugger;
#endif
    std::vector<std::string> args;
    try {
        args.assign(argv + 1, argv + argc);
    } catch (const std::bad_alloc&) {
        std::fputs("Out of memory\n", stderr);
        return -2;
    }
    return run_program(*program, args);
}
