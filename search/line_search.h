// Finding the matching lines of a block of whole lines. No I/O: the caller
// reads, folds and prints.
#pragma once

#include "search/expression.h"

#include <cstddef>
#include <cstdint>

namespace search {

// Called for each matching line (its bytes in the original text, line feed
// included when it has one) with its line number when numbers are wanted
// (else 0). Returns false to stop the scan. A null emit only counts.
struct line_sink {
    bool (*emit)(void* context, const char* line, size_t length, uint64_t number);
    void* context;
};

struct scan_result {
    uint64_t matches;  // matching lines found
    bool stopped;      // the sink asked to stop
};

// text[0, size) holds whole lines; only the last may lack its line feed.
// With fold_space (size bytes or more), the expression sees each line
// folded with fold_upper, written there as far as needed (a line decided
// alone goes at its start, so that the pages touched follow the longest
// such line, not the block); the sink always gets the lines as they are.
// Line numbers start at first_number for the first line of the block.
scan_result scan_lines(search_expression& expression, const char* text, size_t size,
                       char* fold_space, uint64_t first_number, bool numbered,
                       const line_sink& sink);

// fold_upper of every byte.
void fold_block(char* to, const char* from, size_t size);

// Number of line feeds in [begin, end).
uint64_t count_lines(const char* begin, const char* end);

} // namespace search
