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

constexpr size_t page = 4096;
constexpr size_t min_read = 64 * 1024;
constexpr size_t min_read_of_many = 32 * 1024;
constexpr size_t first_hold = 64 * 1024;

[[noreturn]] void out_of_memory()
{
    report_error_code(program_name, ENOMEM);
    std::_Exit(2);
}

size_t align_up(size_t n)
{
    return (n + page - 1) & ~(page - 1);
}

bool numbered(const print_settings& print)
{
    return (print.flags & (sf_number | sf_list_file)) == sf_number;
}

void ensure_buffers(searcher& s)
{
    if (s.data == nullptr) {
        s.data = static_cast<char*>(map_buffer(2 * s.read_size));
        if (s.data == nullptr)
            out_of_memory();
        s.capacity = 2 * s.read_size;
    }
}

// Scratch for folded lines, at least size bytes; nothing in it is kept.
char* fold_space(searcher& s, size_t size)
{
    if (!s.folding)
        return nullptr;
    if (s.folded_capacity < size) {
        if (s.folded != nullptr)
            unmap_buffer(s.folded, s.folded_capacity);
        size_t capacity = s.folded_capacity == 0 ? 2 * s.read_size : s.folded_capacity;
        while (capacity < size)
            capacity *= 2;
        s.folded = static_cast<char*>(map_buffer(capacity));
        if (s.folded == nullptr)
            out_of_memory();
        s.folded_capacity = capacity;
    }
    return s.folded;
}

// Makes room behind the unsearched bytes [*start, *filled). A short rest
// is moved to the front so that it ends on a page boundary and the next
// read lands aligned; a long line stays where it is and the buffer grows
// around it, so that a line of any length is never copied again and again.
void make_room(searcher& s, size_t* start, size_t* filled, size_t* scanned)
{
    size_t tail = *filled - *start;
    if (tail <= s.capacity / 4 || *start >= s.capacity / 2) {
        size_t at = align_up(tail);
        std::memmove(s.data + at - tail, s.data + *start, tail);
        *scanned = *scanned - *start + (at - tail);
        *start = at - tail;
        *filled = at;
    }
    if (s.capacity - *filled >= s.read_size)
        return;
    size_t capacity = s.capacity * 2;
    while (capacity - *filled < s.read_size)
        capacity *= 2;
    auto data = static_cast<char*>(remap_buffer(s.data, s.capacity, capacity));
    if (data == nullptr)
        out_of_memory();
    s.data = data;
    s.capacity = capacity;
}

char* format_number(char* end, uint64_t n)
{
    do {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return end;
}

// A held numbered line: its number from the piece's first line, its
// length, then its bytes.
struct held_line {
    uint64_t number;
    uint64_t length;
};

// Writes held output and gives its memory back; the output goes on at
// the writer from here.
void become_direct(searcher& s)
{
    s.number_base = s.base != nullptr ? *s.base : 0;
    if (s.void_at_turn != nullptr && *s.void_at_turn) {
        s.abandoned = true;
        s.held.used = 0;
        s.messages.clear();
        return;
    }
    held_output held;
    held.data = s.held.buffer;
    held.used = s.held.used;
    held.capacity = s.held.capacity;
    held.messages = std::move(s.messages);
    held.deferred_numbers = s.deferred_numbers;
    write_held(s.writer, *s.print, held, s.label.c_str(), s.number_base);
    // Back to the queue with the item, for the next one that holds output
    // (what it touched still counts); one that held nothing still has the
    // buffer it came with.
    if (s.held.buffer != nullptr) {
        s.item->spare = s.held.buffer;
        s.item->spare_capacity = s.held_mapped;
        s.item->spare_touched = s.held.capacity;
    }
    s.held = out_stream{-1, nullptr, 0, 0, 0};
    s.held_mapped = 0;
    s.messages.clear();
    s.out = &s.writer->out;
    s.deferred_numbers = false;
}

// Room for need more held bytes (true); or, when the item may hold no
// more, the wait for its turn, from which on it writes straight through
// (false; with abandoned set, what it would write is void).
bool hold_room(searcher& s, size_t need)
{
    // What is held is counted in pages as they are touched, so that a
    // small output costs the budget a page, not its buffer. A buffer that
    // came with the item is used first, and what it touched before counts.
    size_t want = align_up(s.held.used + need);
    size_t counted = s.held.capacity;
    if (s.held.buffer == nullptr && s.item->spare == nullptr &&
        queue_take_spare(s.queue, &s.item->spare, &s.item->spare_capacity, &s.item->spare_touched))
        counted = s.item->spare_touched;
    char* spare = s.held.buffer == nullptr ? s.item->spare : nullptr;
    if (spare != nullptr)
        want = std::max(want, s.item->spare_touched);
    if (want <= s.queue->held_bound && queue_hold(s.queue, want - counted)) {
        if (want > s.held_mapped) {
            // Mapped, so that it goes back to the system in the end: the
            // heaps of many threads would keep it.
            size_t mapped = spare != nullptr ? s.item->spare_capacity
                            : s.held_mapped == 0 ? first_hold
                                                  : s.held_mapped;
            while (mapped < want)
                mapped *= 2;
            char* grown;
            if (spare != nullptr) {
                grown = mapped == s.item->spare_capacity
                            ? spare
                            : static_cast<char*>(remap_buffer(spare, s.item->spare_capacity, mapped));
                s.item->spare = nullptr;
            } else if (s.held.buffer == nullptr) {
                grown = static_cast<char*>(map_buffer(mapped));
            } else {
                grown = static_cast<char*>(remap_buffer(s.held.buffer, s.held_mapped, mapped));
            }
            if (grown == nullptr)
                out_of_memory();
            s.held.buffer = grown;
            s.held_mapped = mapped;
        }
        s.held.capacity = want;
        return true;
    }
    queue_wait_turn(s.queue, s.item);
    become_direct(s);
    return false;
}

void sink_overflow(searcher& s, const void* data, size_t size)
{
    if (s.out == &s.held) {
        if (hold_room(s, size)) {
            std::memcpy(s.held.buffer + s.held.used, data, size);
            s.held.used += size;
            return;
        }
        if (s.abandoned)
            return;
    }
    out_write(s.out, data, size);
}

inline void sink_write(searcher& s, const void* data, size_t size)
{
    out_stream* o = s.out;
    if (o->capacity - o->used >= size) {
        std::memcpy(o->buffer + o->used, data, size);
        o->used += size;
    } else {
        sink_overflow(s, data, size);
    }
}

bool print_line(void* context, const char* line, size_t length, uint64_t number)
{
    searcher& s = *static_cast<searcher*>(context);
    if ((s.print->flags & sf_list_file) != 0)
        return false;  // the first match names the file
    if (s.deferred_numbers) {
        held_line header{number, length};
        size_t need = sizeof header + length;
        if (s.held.capacity - s.held.used >= need || hold_room(s, need)) {
            std::memcpy(s.held.buffer + s.held.used, &header, sizeof header);
            std::memcpy(s.held.buffer + s.held.used + sizeof header, line, length);
            s.held.used += need;
            return true;
        }
        if (s.abandoned)
            return false;
    }
    sink_write(s, s.label.data(), s.label.size());
    if ((s.print->flags & sf_number) != 0) {
        char digits[24];
        char* end = digits + sizeof digits;
        char* begin = format_number(end, number + s.number_base);
        *--begin = ':';
        sink_write(s, begin, static_cast<size_t>(end - begin));
    }
    sink_write(s, ": ", 2);
    sink_write(s, line, length);
    return true;
}

template <class Put>
void put_summary(const print_settings& print, const char* label, int64_t count, Put put)
{
    size_t label_length = std::strlen(label);
    if ((print.flags & sf_list_file) != 0) {
        put(label, label_length);
        if ((print.flags & sf_count) == 0) {
            put("\n", 1);
            return;
        }
        static const char blanks[] = "                                ";
        if (label_length < 32)
            put(blanks, 32 - label_length);
        put(":", 1);
    } else if ((print.flags & sf_count) != 0) {
        put("Total: ", 7);
    } else {
        return;
    }
    // The count in at least four columns, as "%4d" writes it; formatted
    // here, since printf's machinery costs more than the rest of a line.
    char digits[24];
    char* end = digits + sizeof digits;
    char* begin = format_number(end, static_cast<uint64_t>(count));
    while (end - begin < 4)
        *--begin = ' ';
    put(begin, static_cast<size_t>(end - begin));
    put(" line match.\n", 13);
}

// Between blocks: an item that has come to its turn writes straight on.
void after_block(searcher& s)
{
    if (s.out == &s.held) {
        if (queue_has_turn(s.queue, s.item))
            become_direct(s);
        return;
    }
    if (s.writer->tty)
        out_flush(&s.writer->out);
    writer_check(s.writer);
}

line_sink sink_for(searcher& s)
{
    // -l -c only counts; -l stops at the first match; otherwise lines are printed.
    const bool counting = (s.print->flags & (sf_list_file | sf_count)) == (sf_list_file | sf_count);
    return line_sink{counting ? nullptr : print_line, &s};
}

} // namespace

void searcher_open(searcher* s, const print_settings* print, ordered_writer* writer,
                   work_queue* queue, const expr_token* tokens, bool folding, bool one_of_many)
{
    s->read_size = one_of_many ? min_read_of_many : min_read;
    s->print = print;
    s->writer = writer;
    s->queue = queue;
    s->folding = folding;
    prepare_expression(tokens, &s->expression, folding);
    s->out = &writer->out;
}

void searcher_close(searcher* s)
{
    if (s->data != nullptr)
        unmap_buffer(s->data, s->capacity);
    if (s->folded != nullptr)
        unmap_buffer(s->folded, s->folded_capacity);
    if (s->held.buffer != nullptr)
        unmap_buffer(s->held.buffer, s->held_mapped);
    s->data = s->folded = nullptr;
    s->held = out_stream{-1, nullptr, 0, 0, 0};
}

void searcher_begin(searcher& s, work_item* item, const uint64_t* base, const bool* void_at_turn)
{
    s.item = item;
    s.base = base;
    s.void_at_turn = void_at_turn;
    s.abandoned = false;
    s.deferred_numbers = false;
    if (queue_has_turn(s.queue, item)) {
        s.out = &s.writer->out;
        s.number_base = base != nullptr ? *base : 0;
        s.abandoned = void_at_turn != nullptr && *void_at_turn;
    } else {
        s.out = &s.held;
        s.number_base = 0;
        s.deferred_numbers = base != nullptr && numbered(*s.print);
    }
}

void searcher_end(searcher& s)
{
    held_output& held = s.item->held;
    held.data = s.held.buffer;
    held.used = s.held.used;
    held.capacity = s.held.capacity;
    held.mapped = s.held_mapped;
    held.messages = std::move(s.messages);
    held.deferred_numbers = s.deferred_numbers;
    s.held = out_stream{-1, nullptr, 0, 0, 0};
    s.held_mapped = 0;
    s.messages.clear();
    if (s.out != &s.held)
        writer_check(s.writer);
    s.item = nullptr;
}

void searcher_message(searcher& s, const std::string& text)
{
    s.item->failed = true;
    if (s.out == &s.held)
        s.messages.push_back({s.held.used, text});
    else
        writer_message(s.writer, text.data(), text.size());
}

void searcher_report(searcher& s, const char* path, int err)
{
    searcher_message(s, failure_text(path, err));
}

source_result search_source(searcher& s, const byte_source& source)
{
    ensure_buffers(s);
    const line_sink sink = sink_for(s);
    const bool with_numbers = numbered(*s.print);
    const bool positional = source.lo >= 0;
    const int64_t hi = positional ? source.hi : -1;

    source_result result{0, 0, 0, false};
    uint64_t line_number = 1;
    size_t start = 0;    // first byte not yet searched
    size_t filled = 0;   // end of the bytes read
    size_t scanned = 0;  // bytes before this hold no line feed past start
    int64_t offset = positional ? source.lo : 0;  // file offset of data[filled]
    // A piece begins after the line that holds the byte before it: that
    // line is the piece before's.
    bool skipping = positional && source.lo > 0;
    if (skipping)
        --offset;
    bool at_end = false;
    while (!at_end && !s.abandoned) {
        if (s.capacity - filled < s.read_size || (filled % page != 0 && start != 0))
            make_room(s, &start, &filled, &scanned);
        size_t room = s.capacity - filled;
        if (hi >= 0)
            room = offset < hi ? std::min(room, static_cast<size_t>(hi - offset))
                               : std::min(room, s.read_size);
        ssize_t n = positional ? read_at(source.fd, s.data + filled, room, offset)
                               : read_some(source.fd, s.data + filled, room);
        if (n < 0) {
            searcher_report(s, s.label.c_str(), errno);
            result.ended = true;
            at_end = true;
        } else if (n == 0) {
            at_end = true;
        } else {
            filled += static_cast<size_t>(n);
            offset += n;
            // A regular file gives less than asked only at its end: the
            // read that would return nothing is spared.
            at_end = source.regular && static_cast<size_t>(n) < room;
        }
        if (skipping) {
            const void* nl = std::memchr(s.data + start, '\n', filled - start);
            if (nl == nullptr) {
                start = scanned = filled;
                if (at_end || (hi >= 0 && offset >= hi))
                    break;
                continue;
            }
            start = scanned = static_cast<size_t>(static_cast<const char*>(nl) - s.data) + 1;
            skipping = false;
            if (hi >= 0 && offset - static_cast<int64_t>(filled - start) >= hi)
                break;
        }
        size_t block_end = filled;
        if (hi >= 0 && offset >= hi) {
            // The last line of the piece ends at the first line feed at or
            // after byte hi - 1.
            size_t from = filled - static_cast<size_t>(offset - hi + 1);
            if (from < scanned)
                from = scanned;  // no line feed before it
            const void* nl = std::memchr(s.data + from, '\n', filled - from);
            if (nl != nullptr) {
                block_end = static_cast<size_t>(static_cast<const char*>(nl) - s.data) + 1;
                at_end = true;
            }
        }
        if (!at_end) {
            const void* nl = memrchr(s.data + scanned, '\n', filled - scanned);
            scanned = filled;
            if (nl == nullptr)
                continue;
            block_end = static_cast<size_t>(static_cast<const char*>(nl) - s.data) + 1;
        }
        if (block_end == start)
            continue;
        const char* text = s.data + start;
        size_t size = block_end - start;
        scan_result scan = scan_lines(s.expression, text, size,
                                      fold_space(s, s.capacity),
                                      line_number, with_numbers, sink);
        result.matches += static_cast<int64_t>(scan.matches);
        start = block_end;
        if (scan.stopped) {
            result.ended = true;
            break;
        }
        if (with_numbers)
            line_number += count_lines(text, text + size);
        after_block(s);
    }
    result.lines = line_number - 1;
    result.end = offset - static_cast<int64_t>(filled - start);
    return result;
}

source_result search_text(searcher& s, const char* text, size_t size)
{
    source_result result{0, 0, 0, false};
    if (size == 0 || s.abandoned)
        return result;
    const bool with_numbers = numbered(*s.print);
    scan_result scan = scan_lines(s.expression, text, size, fold_space(s, size), 1, with_numbers,
                                  sink_for(s));
    result.matches = static_cast<int64_t>(scan.matches);
    result.ended = scan.stopped;
    if (with_numbers)
        result.lines = count_lines(text, text + size);
    after_block(s);
    return result;
}

void print_summary(searcher& s, int64_t count)
{
    put_summary(*s.print, s.label.c_str(), count,
                [&](const void* data, size_t size) { sink_write(s, data, size); });
}

void write_summary(ordered_writer* writer, const print_settings& print, const char* label,
                   int64_t count)
{
    put_summary(print, label, count,
                [&](const void* data, size_t size) { out_write(&writer->out, data, size); });
}

void write_held(ordered_writer* writer, const print_settings& print, const held_output& held,
                const char* label, uint64_t base)
{
    size_t label_length = std::strlen(label);
    const bool with_number = (print.flags & sf_number) != 0;
    auto put_bytes = [&](size_t from, size_t to) {
        if (from == to)
            return;
        if (!held.deferred_numbers) {
            out_write(&writer->out, held.data + from, to - from);
            return;
        }
        while (from < to) {
            held_line line;
            std::memcpy(&line, held.data + from, sizeof line);
            from += sizeof line;
            out_write(&writer->out, label, label_length);
            if (with_number) {
                char digits[24];
                char* end = digits + sizeof digits;
                char* begin = format_number(end, line.number + base);
                *--begin = ':';
                out_write(&writer->out, begin, static_cast<size_t>(end - begin));
            }
            out_write(&writer->out, ": ", 2);
            out_write(&writer->out, held.data + from, line.length);
            from += line.length;
        }
    };
    size_t at = 0;
    for (const held_message& m : held.messages) {
        put_bytes(at, m.at);
        at = m.at;
        writer_message(writer, m.text.data(), m.text.size());
    }
    put_bytes(at, held.used);
    if (writer->tty)
        out_flush(&writer->out);
    writer_check(writer);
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
