// Memory streams standing in for the console: the engine writes its texts
// (diagnostics, listings, results) to FILE streams, and the library reads
// them back from memory instead of letting them reach the process's own.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "lib/internal.h"

namespace zelkor::detail {

MemoryStream::MemoryStream() {
    file_ = open_memstream(&buffer_, &size_);
    if (file_ == nullptr) throw std::bad_alloc();
}

MemoryStream::~MemoryStream() {
    std::fclose(file_);
    std::free(buffer_);
}

std::string MemoryStream::text() {
    if (std::fflush(file_) != 0) throw std::bad_alloc();
    return std::string(buffer_, size_);
}

ReadStream::ReadStream(std::string_view text) {
    // fmemopen wants a buffer of at least one byte; an empty text reads as
    // a stream whose first read finds the end.
    static constexpr char empty[1] = {0};
    if (text.empty())
        file_ = fmemopen(const_cast<char*>(empty), 1, "r");
    else
        file_ = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (file_ == nullptr) throw std::bad_alloc();
    if (text.empty()) std::fgetc(file_);
}

ReadStream::~ReadStream() {
    std::fclose(file_);
}

namespace {

ssize_t swallow(void*, const char*, size_t size) {
    return static_cast<ssize_t>(size);
}

}  // namespace

FILE* open_null_stream() {
    cookie_io_functions_t functions{};
    functions.write = swallow;
    FILE* file = fopencookie(nullptr, "w", functions);
    if (file == nullptr) throw std::bad_alloc();
    return file;
}

}  // namespace zelkor::detail
