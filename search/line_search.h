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

// The end of the line that holds text[from] (after its line feed), or size.
size_t line_end(const char* text, size_t from, size_t size);

// The start of the line that holds text[at], no earlier than floor.
size_t line_start(const char* text, size_t floor, size_t at);

// ---- lines around the matches -------------------------------------------------

enum line_kind : uint8_t {
    lk_match,      // a matching line
    lk_context,    // a line before or after one
    lk_separator,  // between groups of lines that are not adjacent (no text)
    lk_maybe_separator,  // the same where the stream printed nothing yet: one is due
                         // if anything was printed before the stream
};

struct kind_sink {
    bool (*emit)(void* context, line_kind kind, const char* line, size_t length, uint64_t number);
    void* context;
};

// What the lines around matches carry from one block of a stream to the
// next. A new stream starts with the default.
struct context_state {
    uint64_t after_left = 0;   // lines after the last match still to print
    uint64_t unprinted = 0;    // lines right before the next block not printed, at most before + 1
    bool printed_any = false;  // a line of the stream was printed
};

// Prints each matching line of a block with up to `before` lines before it
// and `after` after it, each line once, and a separator before a group
// that does not follow the last line printed. Its match function is the
// line_sink of scan_lines; context_block_end prints what follows the last
// match in the block. The block's text is preceded in memory, from
// history on, by the stream's lines before it (at least state.unprinted
// of them, or all there are, up to `before`).
struct context_printer {
    uint32_t before;
    uint32_t after;
    kind_sink sink;
    context_state* state;
    // This block.
    const char* history = nullptr;
    const char* text = nullptr;
    const char* end = nullptr;
    bool numbered = false;
    const char* printed_end = nullptr;  // end of the last line printed, or null
    uint64_t printed_end_number = 0;
    const char* low = nullptr;          // before-lines start no earlier
    bool low_adjacent = false;          // the line before low was printed
    // A piece of a stream prints only its own lines, [own_from, own_to)
    // from text on, numbered from its first: those read before and after
    // it only tell what is printed around its edges.
    int64_t own_from = INT64_MIN;
    int64_t own_to = INT64_MAX;
    uint64_t number_shift = 0;
    uint64_t own_matches = 0;
};

void context_block_begin(context_printer& c, const char* history, const char* text, size_t size,
                         uint64_t first_number, bool numbered);
// The piece's own lines from the block's text on: [own_from, own_to).
void context_own(context_printer& c, int64_t own_from, int64_t own_to);
bool context_match(void* printer, const char* line, size_t length, uint64_t number);
bool context_block_end(context_printer& c);

} // namespace search
