// Finding the matching lines of a block of whole lines. No I/O: the caller
// reads, folds and prints.
#pragma once

#include "search/expression.h"

#include <cstddef>
#include <cstdint>

namespace search {

// Called for each matching line (its bytes in the original text, line feed
// included when it has one) with its line number when numbers are wanted
// (else 0). Returns false to stop the scan.
struct line_sink {
    bool (*emit)(void* context, const char* line, size_t length, uint64_t number);
    void* context;
};

struct scan_result {
    uint64_t matches;  // matching lines found
    bool stopped;      // the sink asked to stop
};

// text[0, size) holds whole lines; only the last may lack its line feed.
// The expression sees match_text, which is text itself or a copy of the
// same length (folded under -i); the sink gets the lines of text. Line
// numbers start at first_number for the first line of the block.
scan_result scan_lines(search_expression& expression, const char* text, const char* match_text,
                       size_t size, uint64_t first_number, bool numbered, const line_sink& sink);

// Number of line feeds in [begin, end).
uint64_t count_lines(const char* begin, const char* end);

} // namespace search
