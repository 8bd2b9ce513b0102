#include "search/file_search.h"

#include "search/line_search.h"
#include "search/options.h"
#include "support/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace search {

namespace {

constexpr size_t min_read = 64 * 1024;
constexpr size_t min_read_of_many = 32 * 1024;

// False without memory for them.
bool ensure_buffers(line_reader& r)
{
    if (r.data == nullptr) {
        r.data = static_cast<char*>(map_buffer(2 * r.read_size));
        if (r.data == nullptr)
            return false;
        r.capacity = 2 * r.read_size;
    }
    return true;
}

// Scratch for folded lines under -i, at least size bytes, in *space (null
// without -i); nothing in it is kept. False without memory for it.
bool fold_space(line_reader& r, size_t size, char** space)
{
    *space = nullptr;
    if (!r.folding)
        return true;
    if (r.folded_capacity < size) {
        if (r.folded != nullptr)
            unmap_buffer(r.folded, r.folded_capacity);
        size_t capacity = r.folded_capacity == 0 ? 2 * r.read_size : r.folded_capacity;
        while (capacity < size)
            capacity *= 2;
        r.folded = static_cast<char*>(map_buffer(capacity));
        r.folded_capacity = r.folded != nullptr ? capacity : 0;
        if (r.folded == nullptr)
            return false;
    }
    *space = r.folded;
    return true;
}

// Where a search of a source stands in the reader's buffer.
struct read_state {
    size_t start = 0;    // first byte not yet searched
    size_t filled = 0;   // end of the bytes read
    size_t scanned = 0;  // bytes before this hold no line feed past start
    int64_t offset = 0;  // file offset of data[filled]
    size_t kept = 0;     // [kept, start): lines kept to print before a match
    bool skipping = false;  // still in the line before the piece
    bool at_end = false;
};

// Makes room behind the unsearched bytes [start, filled). A short rest is
// moved to the front so that it ends on a page boundary and the next read
// lands aligned; a long line stays where it is and the buffer grows around
// it, so that a line of any length is never copied again and again.
bool make_room(line_reader& r, read_state& st)
{
    size_t tail = st.filled - st.kept;
    if (tail <= r.capacity / 4 || st.kept >= r.capacity / 2) {
        size_t at = page_align(tail);
        size_t from = st.kept;
        std::memmove(r.data + at - tail, r.data + from, tail);
        st.kept = at - tail;
        st.scanned = st.scanned - from + st.kept;
        st.start = st.start - from + st.kept;
        st.filled = at;
    }
    if (r.capacity - st.filled >= r.read_size)
        return true;
    size_t capacity = r.capacity * 2;
    while (capacity - st.filled < r.read_size)
        capacity *= 2;
    auto data = static_cast<char*>(remap_buffer(r.data, r.capacity, capacity));
    if (data == nullptr)
        return false;
    r.data = data;
    r.capacity = capacity;
    return true;
}

// Reads more behind what is unsearched; false after a read error, or
// without memory for a longer line, which is reported.
bool read_more(line_reader& r, line_printer& p, const byte_source& source, read_state& st)
{
    if ((r.capacity - st.filled < r.read_size || (st.filled % page_size != 0 && st.start != 0)) &&
        !make_room(r, st)) {
        printer_report(p, p.label.c_str(), ENOMEM);
        st.at_end = true;
        return false;
    }
    size_t room = r.capacity - st.filled;
    if (source.hi >= 0)
        room = st.offset < source.hi ? std::min(room, static_cast<size_t>(source.hi - st.offset))
                                     : std::min(room, r.read_size);
    ssize_t n = source.lo >= 0 ? read_at(source.fd, r.data + st.filled, room, st.offset)
                               : read_some(source.fd, r.data + st.filled, room);
    if (n < 0) {
        printer_report(p, p.label.c_str(), errno);
        st.at_end = true;
        return false;
    }
    st.filled += static_cast<size_t>(n);
    st.offset += n;
    // A regular file gives less than asked only at its end: the read that
    // would return nothing is spared.
    st.at_end = n == 0 || (source.regular && static_cast<size_t>(n) < room);
    return true;
}

enum : uint8_t { skip_done, skip_more, skip_stop };

// A piece begins after the line that holds the byte before it: that line
// is the piece before's.
uint8_t skip_partial_line(line_reader& r, const byte_source& source, read_state& st)
{
    const void* nl = std::memchr(r.data + st.start, '\n', st.filled - st.start);
    if (nl == nullptr) {
        st.start = st.scanned = st.filled;
        return st.at_end || (source.hi >= 0 && st.offset >= source.hi) ? skip_stop : skip_more;
    }
    st.start = st.scanned = static_cast<size_t>(static_cast<const char*>(nl) - r.data) + 1;
    st.skipping = false;
    if (source.hi >= 0 && st.offset - static_cast<int64_t>(st.filled - st.start) >= source.hi)
        return skip_stop;
    return skip_done;
}

// Where the whole lines to search now end; start when none is complete.
size_t block_end(line_reader& r, const byte_source& source, read_state& st)
{
    size_t end = st.filled;
    if (source.hi >= 0 && st.offset >= source.hi) {
        // The last line of the piece ends at the first line feed at or
        // after byte hi - 1.
        size_t from = st.filled - static_cast<size_t>(st.offset - source.hi + 1);
        if (from < st.scanned)
            from = st.scanned;  // no line feed before it
        const void* nl = std::memchr(r.data + from, '\n', st.filled - from);
        if (nl != nullptr) {
            end = static_cast<size_t>(static_cast<const char*>(nl) - r.data) + 1;
            st.at_end = true;
        }
    }
    if (!st.at_end) {
        // After the last line feed read, if the new bytes hold one.
        end = line_start(r.data, st.scanned, st.filled);
        bool whole = end != st.scanned;
        st.scanned = st.filled;
        if (!whole)
            return st.start;
    }
    return end;
}

// The expression for lines of a source in code (bytes without -k).
search_expression& expression_for(line_reader& r, kanji_code code)
{
    if (!r.chars.on)
        return r.expression;
    size_t i = 0;
    while (i + 1 < std::size(coded_codes) && coded_codes[i] != code)
        ++i;
    return r.coded[i];
}

// A UTF-8 byte order mark at the start of a stream is no part of its first line.
size_t mark_length(kanji_code code, const char* text, size_t size)
{
    return code == kc_utf8 && size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// Under -k, reads until the window the judgement needs is in, or the
// source ends; false after a read error.
bool read_window(line_reader& r, line_printer& p, const byte_source& source, read_state& st)
{
    while (!st.at_end && st.filled < judge_window_size)
        if (!read_more(r, p, source, st))
            return false;
    return true;
}

} // namespace

void reader_open(line_reader* r, const expr_token* tokens, bool folding, bool one_of_many,
                 const char_search& chars, size_t read_size)
{
    r->read_size = read_size != 0 ? page_align(read_size) : one_of_many ? min_read_of_many : min_read;
    r->chars = chars;
    r->folding = folding && !chars.on;
    if (!chars.on) {
        prepare_expression(tokens, &r->expression, folding);
        return;
    }
    for (size_t i = 0; i < std::size(coded_codes); ++i)
        prepare_char_expression(tokens, &r->coded[i],
                                char_codes{chars.terminal, coded_codes[i], folding});
}

kanji_code judged_code(const line_reader& r, const char* text, size_t size)
{
    if (r.chars.file_code != kc_none)
        return r.chars.file_code;
    return judge_window(reinterpret_cast<const unsigned char*>(text),
                        std::min(size, judge_window_size), r.chars.terminal);
}

void reader_close(line_reader* r)
{
    if (r->data != nullptr)
        unmap_buffer(r->data, r->capacity);
    if (r->folded != nullptr)
        unmap_buffer(r->folded, r->folded_capacity);
    r->data = r->folded = nullptr;
}

kanji_code judged_file_code(line_reader& r, int fd, int64_t offset)
{
    if (r.chars.file_code != kc_none)
        return r.chars.file_code;
    if (!ensure_buffers(r))
        return r.chars.terminal;  // the piece that reads there tells of the memory
    size_t filled = 0;
    while (filled < judge_window_size) {
        ssize_t n = read_at(fd, r.data + filled, judge_window_size - filled,
                            offset + static_cast<int64_t>(filled));
        if (n <= 0)
            break;  // a read error is met again, and told, by the piece that reads there
        filled += static_cast<size_t>(n);
    }
    return judged_code(r, r.data, filled);
}

namespace {

// Under -k, the source's code, judged from its first bytes where it is not
// known; the printer is told it, and a byte order mark at the stream's
// start is passed over. False after a read error.
bool begin_coded(line_reader& r, line_printer& p, const byte_source& source, read_state& st,
                 kanji_code* code)
{
    *code = source.code;
    bool ok = true;
    if (*code == kc_none) {
        ok = read_window(r, p, source, st);
        *code = judged_code(r, r.data, st.filled);
    }
    if (source.lo <= 0) {
        if (ok && !st.at_end && st.filled < 3)
            ok = read_window(r, p, source, st);
        st.start = st.scanned = mark_length(*code, r.data, st.filled);
    }
    return ok;
}

} // namespace

namespace {

// ---- a piece's edges, for the lines around matches ----------------------------

constexpr size_t edge_block = 16 * 1024;

// The offset after the n-th line feed from `from` on (n >= 1), or the
// end; *found: how many there were, at most n.
int64_t after_feeds(int fd, int64_t from, uint64_t n, uint64_t* found)
{
    char block[edge_block];
    *found = 0;
    for (int64_t at = from;;) {
        ssize_t got = read_at(fd, block, sizeof block, at);
        if (got <= 0)
            return at;  // the end, or a failure that the piece's reads meet again
        const char* p = block;
        const char* end = block + got;
        while (const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
            p = static_cast<const char*>(nl) + 1;
            if (++*found == n)
                return at + (p - block);
        }
        at += got;
    }
}

int64_t after_feed(int fd, int64_t from)
{
    uint64_t found;
    return after_feeds(fd, from, 1, &found);
}

// The start of the line n lines before the one that starts at `at`, and
// in *back how many lines that is (fewer near the file's start): after
// the (n + 1)-th line feed back from at.
int64_t lines_before(int fd, int64_t at, uint64_t n, uint64_t* back)
{
    char block[edge_block];
    uint64_t feeds = 0;
    for (int64_t end = at; end > 0;) {
        int64_t from = std::max<int64_t>(0, end - static_cast<int64_t>(sizeof block));
        ssize_t got = read_at(fd, block, static_cast<size_t>(end - from), from);
        if (got != end - from) {
            *back = 0;
            return at;  // what cannot be read here is met again by the piece's reads
        }
        size_t left = static_cast<size_t>(got);
        while (const void* nl = memrchr(block, '\n', left)) {
            left = static_cast<size_t>(static_cast<const char*>(nl) - block);
            if (++feeds == n + 1) {
                *back = n;
                return from + static_cast<int64_t>(left) + 1;
            }
        }
        end = from;
    }
    *back = feeds;
    return 0;
}

// What a piece searches when lines around matches are printed: its own
// lines, and as many before and after them as tell what is printed at its
// edges.
struct piece_window {
    byte_source read;  // from a line start to a line end
    int64_t own_begin;
    int64_t own_end;
    uint64_t lines_before;
    uint64_t lines_after;
};

piece_window window_of(const byte_source& source, uint32_t before, uint32_t after)
{
    piece_window w{source, 0, INT64_MAX, 0, 0};
    if (source.lo > 0)
        w.own_begin = after_feed(source.fd, source.lo - 1);
    if (source.hi >= 0)
        w.own_end = after_feed(source.fd, source.hi - 1);
    w.read.lo = lines_before(source.fd, w.own_begin, after + 1, &w.lines_before);
    if (source.hi >= 0)
        w.read.hi = before == 0 ? w.own_end
                                : after_feeds(source.fd, w.own_end, before, &w.lines_after);
    return w;
}

// The lines around matches of one stream, with what they carry from block
// to block; inactive without them.
struct around_lines {
    context_state state;
    context_printer printer;
    bool on;
    bool edges = false;  // a piece, read with the lines at its edges
    piece_window window{};
};

around_lines make_around(line_printer& p)
{
    const print_settings& print = *p.print;
    return around_lines{{}, {print.before, print.after, printer_kind_sink(p), nullptr}, print.context};
}

// What is read of the source: a piece with the lines at its edges, where
// lines around matches are printed.
byte_source edges_of(around_lines& around, const byte_source& source)
{
    if (!around.on || (source.lo <= 0 && source.hi < 0))
        return source;
    around.edges = true;
    around.window = window_of(source, around.printer.before, around.printer.after);
    around.printer.number_shift = around.window.lines_before;
    return around.window.read;
}

// The totals of a piece read with its edges: its own lines only.
void own_totals(const around_lines& around, source_result* result, bool with_numbers)
{
    if (!around.edges)
        return;
    result->matches = static_cast<int64_t>(around.printer.own_matches);
    if (with_numbers)
        result->lines -= around.window.lines_before + around.window.lines_after;
    if (around.window.own_end != INT64_MAX)
        result->end = around.window.own_end;
}

scan_result scan_block(line_reader& r, line_printer& p, search_expression& expression,
                       around_lines& around, const char* history, const char* text, size_t size,
                       uint64_t number, bool with_numbers, int64_t offset)
{
    char* folded;
    if (!fold_space(r, r.capacity, &folded)) {
        printer_report(p, p.label.c_str(), ENOMEM);
        return scan_result{0, true};
    }
    if (!around.on)
        return scan_lines(expression, text, size, folded, number, with_numbers, printer_sink(p));
    around.printer.state = &around.state;
    context_block_begin(around.printer, history, text, size, number, with_numbers);
    if (around.edges)
        context_own(around.printer, around.window.own_begin - offset,
                    around.window.own_end == INT64_MAX ? INT64_MAX : around.window.own_end - offset);
    scan_result scan = scan_lines(expression, text, size, folded, number, with_numbers,
                                  line_sink{context_match, &around.printer});
    if (!scan.stopped && !context_block_end(around.printer))
        scan.stopped = true;
    return scan;
}

// The start of the kept lines: up to `before` lines before start, none
// before what is kept already.
size_t kept_from(const char* data, size_t kept, size_t start, uint32_t before)
{
    size_t from = start;
    for (uint32_t i = 0; i < before && from > kept; ++i)
        from = line_start(data, kept, from - 1);
    return from;
}

} // namespace

source_result search_source(line_reader& r, line_printer& p, const byte_source& asked)
{
    if (!ensure_buffers(r)) {
        printer_report(p, p.label.c_str(), ENOMEM);
        return source_result{0, 0, 0, true};
    }
    const bool with_numbers = numbered(*p.print);
    source_result result{0, 0, 0, false};
    uint64_t line_number = 1;
    around_lines around = make_around(p);
    const byte_source source = edges_of(around, asked);
    read_state st;
    st.offset = source.lo >= 0 ? source.lo : 0;
    st.skipping = source.lo > 0;
    if (st.skipping)
        --st.offset;
    kanji_code code = kc_none;
    if (r.chars.on && !begin_coded(r, p, source, st, &code))
        result.ended = true;
    search_expression& expression = expression_for(r, code);
    printer_source(p, expression, code);
    st.kept = st.start;
    bool judged = st.filled != 0;  // bytes the judgement read are searched first
    while ((judged || !st.at_end) && !p.abandoned) {
        // After a read error, what was read before it is still searched.
        if (!judged && !read_more(r, p, source, st))
            result.ended = true;
        judged = false;
        if (st.skipping) {
            uint8_t skip = skip_partial_line(r, source, st);
            if (skip == skip_stop)
                break;
            if (skip == skip_more)
                continue;
            st.kept = st.start;
        }
        size_t end = block_end(r, source, st);
        if (end == st.start)
            continue;
        const char* text = r.data + st.start;
        size_t size = end - st.start;
        scan_result scan = scan_block(r, p, expression, around, r.data + st.kept, text, size,
                                      line_number, with_numbers,
                                      st.offset - static_cast<int64_t>(st.filled - st.start));
        result.matches += static_cast<int64_t>(scan.matches);
        st.start = end;
        st.kept = around.on ? kept_from(r.data, st.kept, st.start, p.print->before) : st.start;
        if (scan.stopped) {
            result.ended = true;
            break;
        }
        if (with_numbers)
            line_number += count_lines(text, text + size);
        printer_after_block(p);
    }
    result.lines = line_number - 1;
    result.end = st.offset - static_cast<int64_t>(st.filled - st.start);
    own_totals(around, &result, with_numbers);
    return result;
}

source_result search_text(line_reader& r, line_printer& p, const char* text, size_t size,
                          kanji_code code, bool first)
{
    source_result result{0, 0, 0, false};
    printer_source(p, expression_for(r, code), code);
    if (r.chars.on) {
        size_t mark = first ? mark_length(code, text, size) : 0;
        text += mark;
        size -= mark;
    }
    if (size == 0 || p.abandoned)
        return result;
    const bool with_numbers = numbered(*p.print);
    char* folded;
    if (!fold_space(r, size, &folded)) {
        printer_report(p, p.label.c_str(), ENOMEM);
        result.ended = true;
        return result;
    }
    scan_result scan = scan_lines(expression_for(r, code), text, size, folded, 1, with_numbers,
                                  printer_sink(p));
    result.matches = static_cast<int64_t>(scan.matches);
    result.ended = scan.stopped;
    if (with_numbers)
        result.lines = count_lines(text, text + size);
    printer_after_block(p);
    return result;
}

const char* shown_path(const char* path)
{
    if (path[0] == '.' && path[1] == '/') {
        path += 2;
        while (*path == '/')
            ++path;
    }
    return path;
}

} // namespace search
