// Standard output in the order of the walk, and the printer that formats
// what a worker finds and holds it back while its work is ahead of its
// turn.
#pragma once

#include "search/held_budget.h"
#include "search/line_format.h"
#include "search/line_search.h"
#include "search/turn_order.h"
#include "support/kanji_code.h"
#include "support/platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace search {

// What a search prints, from the options; the same for every printer.
struct print_settings {
    uint16_t flags = 0;    // sf_number, sf_count, sf_list_file
    bool color = false;    // matches, names, numbers and separators in color
    bool context = false;  // lines around matches are printed (a separator between groups)
    uint32_t before = 0;   // lines before each match
    uint32_t after = 0;    // and after it
};

// Whether printed lines carry their numbers (a list of names has none).
bool numbered(const print_settings& print);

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
    bool separate_first = false;    // a separator goes first if anything was printed before
};

// Where a run's output goes: standard output through one buffer of whole
// aligned blocks, and standard error. Only the writer of the turn order,
// or the owner of the item at the turn, touches it.
// Standard output failed (or its buffer could not be had): the first
// error, set by any thread; the run's searches end, and the program's
// status tells.
struct run_failure {
    std::atomic<int> error{0};
};

void fail_output(run_failure* failure, int err);
bool output_failed(const run_failure* failure);

struct ordered_writer {
    out_stream out;
    run_failure* failure = nullptr;
    bool tty;  // standard output is a terminal: lines go out as they come
    bool printed_any = false;  // a line was written: the next group of lines is parted from it
};

// False without memory for its buffer (failure tells).
bool writer_open(ordered_writer* writer, run_failure* failure);
// Flushes, checks, and frees the buffer.
void writer_close(ordered_writer* writer);
// Writes out standard output, then text on standard error.
void writer_message(ordered_writer* writer, const char* text, size_t length);
// After a failed write on standard output, the run's failure.
void writer_check(ordered_writer* writer);

// "path: <system text>\n" for err.
std::string failure_text(const char* path, int err);

// A worker's printer. It formats every line as "label[:n]: line", the
// count under -c and the name under -l, for one item at a time: straight
// to the writer once the item has its turn, held before then, within the
// held budget. An item that may hold no more waits for its turn.
struct line_printer {
    const print_settings* print = nullptr;
    ordered_writer* writer = nullptr;
    held_budget* budget = nullptr;
    unsigned worker = 0;              // whose kept buffers it uses
    turn_slot* slot = nullptr;        // the item's; its turn says where output goes
    // Waits for the turn of slot, doing work that is ready meanwhile.
    void (*wait_turn)(void* context, turn_slot* slot) = nullptr;
    void* wait_context = nullptr;
    out_stream* out = nullptr;        // the writer's, or held
    // The held stream's capacity is the pages of its mapping counted as
    // held: memory that is mapped but never touched costs nothing.
    out_stream held{-1, nullptr, 0, 0, 0};
    size_t held_mapped = 0;
    std::vector<held_message> messages;
    // A piece that does not know how many lines come before it holds its
    // numbered lines with numbers from its own first line, to be set right
    // at its turn, when *base is known.
    const uint64_t* base = nullptr;
    uint64_t number_base = 0;
    bool deferred_numbers = false;
    // Set at the turn of a piece whose stream ended before it: its output is void.
    const bool* void_at_turn = nullptr;
    bool abandoned = false;
    bool failed = false;
    std::string label;  // of the lines
    // How lines look: their code, and the matches to mark.
    body_style style;
    body_scratch scratch;
    // Lines around matches: a stream's first group may need a separator.
    bool item_printed = false;
    bool separate_first = false;
};

void printer_open(line_printer* p, const print_settings* print, ordered_writer* writer,
                  held_budget* budget, unsigned worker);
void printer_close(line_printer* p);

// Starts printing for the item of slot. base: where the count of lines
// before it will be at its turn (null: none come before). void_at_turn:
// see the record.
void printer_begin(line_printer& p, turn_slot* slot, const uint64_t* base = nullptr,
                   const bool* void_at_turn = nullptr);
// Leaves what is held, and whether something failed, to the item.
void printer_end(line_printer& p, held_output* held, bool* failed);

// The expression the lines that follow matched, and (under -k) their code.
void printer_source(line_printer& p, const search_expression& expression, kanji_code code);

// The sink for lines around matches (context_printer's): lines of any kind.
kind_sink printer_kind_sink(line_printer& p);

// "path: <system text>" on standard error in its place among the output;
// the item failed.
void printer_report(line_printer& p, const char* path, int err);
void printer_message(line_printer& p, const std::string& text);

// The sink for scan_lines: matching lines printed, or only counted.
line_sink printer_sink(line_printer& p);
// The line after a stream's matching lines: its count under -c, its name
// under -l.
void printer_summary(line_printer& p, int64_t count);
// Between blocks: an item that has come to its turn writes straight on.
void printer_after_block(line_printer& p);

// At an item's turn, by the writer: its held output. base: the lines
// before it, for lines held with numbers from their own first line.
void write_held(ordered_writer* writer, const print_settings& print, const held_output& held,
                const char* label, uint64_t base);
void write_summary(ordered_writer* writer, const print_settings& print, const char* label,
                   int64_t count);

} // namespace search
