// Searching one stream, or a piece of one, and reporting what matched.
// Each worker owns a searcher: its own expression, read buffer, folded
// copy and output; it shares only the writer and the queue that order
// the output of all of them.
#pragma once

#include "search/expression.h"
#include "search/output.h"
#include "search/work_queue.h"

#include <cstdint>
#include <string>

namespace search {

// What a search prints, from the options; the same for every searcher.
struct print_settings {
    uint16_t flags;  // sf_number, sf_count, sf_list_file
};

struct searcher {
    const print_settings* print;
    ordered_writer* writer;
    work_queue* queue;
    search_expression expression;
    bool folding;
    // The lines as read, and their folded copy under -i.
    char* data = nullptr;
    char* folded = nullptr;
    size_t read_size = 0;  // the least a read asks for; the buffer starts at twice it
    size_t capacity = 0;
    size_t folded_capacity = 0;
    // Output goes to the writer at the item's turn, and is held before it.
    // The held stream's capacity is the pages of its mapping counted as
    // held: memory that is mapped but never touched costs nothing.
    out_stream* out = nullptr;
    out_stream held{-1, nullptr, 0, 0, 0};
    size_t held_mapped = 0;
    std::vector<held_message> messages;
    work_item* item = nullptr;
    // A piece that does not know how many lines come before it holds its
    // numbered lines with numbers from its own first line, to be set right
    // at its turn, when *base is known.
    const uint64_t* base = nullptr;
    uint64_t number_base = 0;
    bool deferred_numbers = false;
    // Set at the turn of a piece whose stream ended before it: its work is void.
    const bool* void_at_turn = nullptr;
    bool abandoned = false;
    std::string label;
    std::string path;  // scratch for the walk's paths
};

// tokens: checked, and folded when folding is set. With many searchers
// each reads in smaller blocks, so that their buffers together stay small.
void searcher_open(searcher* s, const print_settings* print, ordered_writer* writer,
                   work_queue* queue, const expr_token* tokens, bool folding, bool one_of_many);
void searcher_close(searcher* s);

// Starts work on item. base: where the count of lines before it will be
// at its turn (null: none come before). void_at_turn: see the record.
void searcher_begin(searcher& s, work_item* item, const uint64_t* base = nullptr,
                    const bool* void_at_turn = nullptr);
// Leaves what the item holds with the item.
void searcher_end(searcher& s);

// "path: <system text>" on standard error in its place among the output;
// the item failed.
void searcher_report(searcher& s, const char* path, int err);
void searcher_message(searcher& s, const std::string& text);

// What was read and where it stopped.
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

// Searches under s.label; prints matching lines, nothing at the end.
source_result search_source(searcher& s, const byte_source& source);
// The same for whole lines in memory (the last may lack its line feed).
source_result search_text(searcher& s, const char* text, size_t size);

// The line after a stream's matching lines: its count under -c, its name
// under -l.
void print_summary(searcher& s, int64_t count);
void write_summary(ordered_writer* writer, const print_settings& print, const char* label,
                   int64_t count);
// Writes held output at its turn. base: the lines before it, for lines held
// with numbers from their own first line.
void write_held(ordered_writer* writer, const print_settings& print, const held_output& held,
                const char* label, uint64_t base);

// The path as it is shown: without a leading "./" and the slashes after it.
const char* shown_path(const char* path);

} // namespace search
