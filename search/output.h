// Standard output in the order of the walk, and the output that a searcher
// holds back while it works ahead of its turn.
#pragma once

#include "support/platform.h"

#include <cstddef>
#include <string>
#include <vector>

namespace search {

// A line for standard error, in its place among held output.
struct held_message {
    size_t at;         // held bytes before it
    std::string text;  // line feed included
};

struct held_output {
    char* data = nullptr;  // map_buffer, of mapped bytes
    size_t used = 0;
    size_t capacity = 0;   // the pages of it counted as held
    size_t mapped = 0;
    std::vector<held_message> messages;
    bool deferred_numbers = false;  // lines held as records, numbered from the piece's first line
};

void held_free(held_output* held);

// Where a run's output goes: standard output through one buffer of whole
// aligned blocks, and standard error. Only the worker whose turn it is
// touches it.
struct ordered_writer {
    out_stream out;
    bool tty;  // standard output is a terminal: lines go out as they come
};

void writer_open(ordered_writer* writer);
// Flushes, checks, and frees the buffer.
void writer_close(ordered_writer* writer);
// Writes out standard output, then text on standard error.
void writer_message(ordered_writer* writer, const char* text, size_t length);
// After a failed write on standard output: "stdout: <system text>" (nothing
// for a closed pipe) and the end of the program with status 2.
void writer_check(ordered_writer* writer);

// "path: <system text>\n" for err.
std::string failure_text(const char* path, int err);

} // namespace search
