// Searching one stream, or a piece of one. Each worker owns a line reader
// (its expression, read buffer and folded copy) and a line printer
// (output.h); the reader finds the matching lines, the printer prints them.
#pragma once

#include "search/expression.h"
#include "search/output.h"

#include <cstdint>

namespace search {

struct line_reader {
    search_expression expression;
    bool folding = false;
    // The lines as read, and their folded copy under -i.
    char* data = nullptr;
    char* folded = nullptr;
    size_t read_size = 0;  // the least a read asks for; the buffer starts at twice it
    size_t capacity = 0;
    size_t folded_capacity = 0;
};

// tokens: checked, and folded when folding is set. With many readers each
// reads in smaller blocks, so that their buffers together stay small.
void reader_open(line_reader* r, const expr_token* tokens, bool folding, bool one_of_many);
void reader_close(line_reader* r);

// What is read and where it stops.
struct byte_source {
    int fd;
    bool regular;  // a short read means the end
    int64_t lo;    // < 0: read in sequence; else read at offsets, the lines that start at lo or later
    int64_t hi;    // with offsets: up to the line that holds byte hi - 1; < 0: to the end
};

struct source_result {
    int64_t matches;
    uint64_t lines;  // line feeds searched, counted when lines are numbered
    int64_t end;     // offset after the last byte searched (reads at offsets)
    bool ended;      // a read error, or -l found its line: nothing after it counts
};

// Searches under p.label; prints matching lines, nothing at the end.
source_result search_source(line_reader& r, line_printer& p, const byte_source& source);
// The same for whole lines in memory (the last may lack its line feed).
source_result search_text(line_reader& r, line_printer& p, const char* text, size_t size);

// The path as it is shown: without a leading "./" and the slashes after it.
const char* shown_path(const char* path);

} // namespace search
