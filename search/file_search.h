// Searching one stream, or a piece of one. Each worker owns a line reader
// (its expression, read buffer and folded copy) and a line printer
// (output.h); the reader finds the matching lines, the printer prints them.
#pragma once

#include "search/expression.h"
#include "search/output.h"

#include <cstdint>
#include <iterator>

namespace search {

// Words matched by characters (-k): the code of the files, or each judged,
// and the terminal's code, that the words are typed in and lines printed in.
struct char_search {
    bool on = false;
    kanji_code file_code = kc_none;  // kc_none: each source judged
    kanji_code terminal = kc_utf8;
};

// The code sets a source can be read in under -k, in the order of
// line_reader::coded.
inline constexpr kanji_code coded_codes[] = {kc_sjis, kc_euc, kc_utf8, kc_jis};

struct line_reader {
    search_expression expression;  // of bytes
    bool folding = false;
    char_search chars;
    search_expression coded[std::size(coded_codes)];  // under -k, by code
    // The lines as read, and their folded copy under -i.
    char* data = nullptr;
    char* folded = nullptr;
    size_t read_size = 0;  // the least a read asks for; the buffer starts at twice it
    size_t capacity = 0;
    size_t folded_capacity = 0;
};

// tokens: checked, and folded when folding is set but not under -k, which
// folds by characters. With many readers each reads in smaller blocks, so
// that their buffers together stay small.
// read_size: the least a read asks for (0: the default for one reader or
// many).
void reader_open(line_reader* r, const expr_token* tokens, bool folding, bool one_of_many,
                 const char_search& chars = {}, size_t read_size = 0);
void reader_close(line_reader* r);

// What is read and where it stops.
struct byte_source {
    int fd;
    bool regular;  // a short read means the end
    int64_t lo;    // < 0: read in sequence; else read at offsets, the lines that start at lo or later
    int64_t hi;    // with offsets: up to the line that holds byte hi - 1; < 0: to the end
    kanji_code code = kc_none;  // under -k, its code; kc_none: judged from its first bytes
};

struct source_result {
    int64_t matches;
    uint64_t lines;  // line feeds searched, counted when lines are numbered
    int64_t end;     // offset after the last byte searched (reads at offsets)
    bool ended;      // a read error, or -l found its line: nothing after it counts
};

// Searches under p.label; prints matching lines, nothing at the end.
source_result search_source(line_reader& r, line_printer& p, const byte_source& source);
// The same for whole lines in memory (the last may lack its line feed);
// under -k in code, and first: the stream's first lines.
source_result search_text(line_reader& r, line_printer& p, const char* text, size_t size,
                          kanji_code code = kc_none, bool first = false);

// Under -k, the code a stream is searched in, by its first bytes.
kanji_code judged_code(const line_reader& r, const char* text, size_t size);

// The same for a file read at offsets from offset on, before it is cut
// into pieces; read in the reader's buffer.
kanji_code judged_file_code(line_reader& r, int fd, int64_t offset);

// The path as it is shown: without a leading "./" and the slashes after it.
const char* shown_path(const char* path);

} // namespace search
