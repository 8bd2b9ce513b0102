#include "search/output.h"

#include "search/options.h"
#include "support/code_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace search {

void fail_output(run_failure* failure, int err)
{
    int none = 0;
    failure->error.compare_exchange_strong(none, err);
}

bool output_failed(const run_failure* failure)
{
    return failure->error.load(std::memory_order_relaxed) != 0;
}

bool writer_open(ordered_writer* writer, run_failure* failure)
{
    writer->failure = failure;
    char* buffer = static_cast<char*>(alloc_aligned(out_block));
    if (buffer == nullptr) {
        fail_output(failure, ENOMEM);
        return false;
    }
    out_open(&writer->out, fd_stdout, buffer, out_block);
    writer->tty = is_terminal(fd_stdout);
    return true;
}

void writer_check(ordered_writer* writer)
{
    if (writer->out.error != 0)
        fail_output(writer->failure, writer->out.error);
}

void writer_close(ordered_writer* writer)
{
    // Flushing comes before the check so that a failure of the last write still ends with status
    // 2.
    out_flush(&writer->out);
    writer_check(writer);
    free_aligned(writer->out.buffer);
    writer->out.buffer = nullptr;
}

void writer_message(ordered_writer* writer, const char* text, size_t length)
{
    // Lines already buffered must go out first, or the message would overtake them.
    out_flush(&writer->out);
    writer_check(writer);
    write_all(fd_stderr, text, length);
}

std::string failure_text(const char* path, int err)
{
    std::string text = path;
    text += ": ";
    text += std::strerror(err);
    text += '\n';
    return text;
}

namespace {

const out_stream no_stream{-1, nullptr, 0, 0, 0};

// The one place a line is put: its prefix and its body, or a separator.
template <class Put>
inline void put_line(Put put, const print_settings& print, const std::string_view label,
                     uint64_t number, line_kind kind, std::string_view body)
{
    if (kind == lk_separator) {
        put_separator(put, print.color);
        return;
    }
    put_prefix(put, label, (print.flags & sf_number) != 0, number, kind, print.color);
    put(body.data(), body.size());
}

// A held numbered line: its number from the piece's first line, its
// length, then its bytes.
struct held_line {
    uint64_t number;
    uint32_t length;
    uint32_t kind;
};

// Writes held output and keeps its buffer for the worker's next; the
// output goes on at the writer from here.
void become_direct(line_printer& p)
{
    p.number_base = p.base != nullptr ? *p.base : 0;
    if (p.void_at_turn != nullptr && *p.void_at_turn) {
        p.abandoned = true;
        p.held.used = 0;
        p.messages.clear();
        return;
    }
    held_output held;
    held.data = p.held.buffer;
    held.used = p.held.used;
    held.messages = std::move(p.messages);
    held.deferred_numbers = p.deferred_numbers;
    held.separate_first = p.separate_first;
    p.separate_first = false;
    write_held(p.writer, *p.print, held, p.label.c_str(), p.number_base);
    spare_keep(p.budget, p.worker, p.held.buffer, p.held_mapped, p.held.capacity);
    p.held = no_stream;
    p.held_mapped = 0;
    p.messages.clear();
    p.out = &p.writer->out;
    p.deferred_numbers = false;
}

// A buffer the worker kept becomes the held one; what it touched counts.
void adopt_spare(line_printer& p)
{
    char* data;
    size_t mapped;
    size_t touched;
    if (!spare_take(p.budget, p.worker, &data, &mapped, &touched))
        return;
    p.held.buffer = data;
    p.held.capacity = touched;
    p.held_mapped = mapped;
}

// Mapped, so that it goes back to the system in the end: the heaps of
// many threads would keep it. The map is as large as an item may hold:
// only pages touched cost memory, and moving a mapping to grow it would
// stop every thread for the flush of their address tables. False without
// memory.
bool map_held(line_printer& p)
{
    size_t mapped = std::max(p.budget->bound, page_size);
    auto data = static_cast<char*>(map_buffer(mapped));
    if (data == nullptr)
        return false;
    p.held.buffer = data;
    p.held_mapped = mapped;
    return true;
}

// Room for need more held bytes (true); or, when the item may hold no
// more, the wait for its turn, from which on it writes straight through
// (false; with abandoned set, what it would write is void).
bool hold_room(line_printer& p, size_t need)
{
    // What is held is counted in pages as they are touched, so that a
    // small output costs the budget a page, not its buffer.
    if (p.held.buffer == nullptr)
        adopt_spare(p);
    // Without the memory to hold more, the item waits for its turn too.
    size_t want = std::max(page_align(p.held.used + need), p.held.capacity);
    bool mapped = want <= p.held_mapped || (p.held.buffer == nullptr && map_held(p));
    if (want <= p.budget->bound && mapped && budget_hold(p.budget, want - p.held.capacity)) {
        p.held.capacity = want;
        return true;
    }
    p.wait_turn(p.wait_context, p.slot);
    become_direct(p);
    return false;
}

void sink_overflow(line_printer& p, const void* data, size_t size)
{
    if (p.out == &p.held) {
        if (hold_room(p, size)) {
            std::memcpy(p.held.buffer + p.held.used, data, size);
            p.held.used += size;
            return;
        }
        if (p.abandoned)
            return;
    }
    out_write(p.out, data, size);
}

inline void sink_write(line_printer& p, const void* data, size_t size)
{
    out_stream* o = p.out;
    if (o->capacity - o->used >= size) {
        std::memcpy(o->buffer + o->used, data, size);
        o->used += size;
    } else {
        sink_overflow(p, data, size);
    }
}

// A numbered line of a piece before its turn: held as a record, numbered
// at the turn. False when it could not be held: it is printed as it is.
bool hold_numbered(line_printer& p, line_kind kind, std::string_view body, uint64_t number)
{
    held_line header{number, static_cast<uint32_t>(body.size()), kind};
    size_t need = sizeof header + body.size();
    if (p.held.capacity - p.held.used < need && !hold_room(p, need))
        return false;
    std::memcpy(p.held.buffer + p.held.used, &header, sizeof header);
    if (!body.empty())  // a separator has none
        std::memcpy(p.held.buffer + p.held.used + sizeof header, body.data(), body.size());
    p.held.used += need;
    return true;
}

void put_kind(line_printer& p, line_kind kind, std::string_view body, uint64_t number)
{
    if (p.deferred_numbers) {
        if (hold_numbered(p, kind, body, number))
            return;
        if (p.abandoned)
            return;
    }
    put_line([&](const void* data, size_t size) { sink_write(p, data, size); }, *p.print, p.label,
             number + p.number_base, kind, body);
    if (p.out != &p.held)
        p.writer->printed_any = true;
    p.item_printed = true;
}

// The first group of lines of a stream is parted from what was printed
// before it: by this item, or, known only at its turn, by the ones before.
void part_stream(line_printer& p)
{
    if (p.item_printed || (p.out != &p.held && p.writer->printed_any))
        put_kind(p, lk_separator, {}, 0);
    else if (p.out == &p.held)
        p.separate_first = true;
}

bool print_kind(void* context, line_kind kind, const char* line, size_t length, uint64_t number)
{
    line_printer& p = *static_cast<line_printer*>(context);
    if ((p.print->flags & sf_list_file) != 0)
        return false;  // the first match names the file
    if (kind == lk_maybe_separator) {
        part_stream(p);
        return true;
    }
    std::string_view body;
    if (kind != lk_separator)
        body = format_body(p.style, kind, line, length, p.scratch);
    put_kind(p, kind, body, number);
    return true;
}

bool print_line(void* context, const char* line, size_t length, uint64_t number)
{
    return print_kind(context, lk_match, line, length, number);
}

template <class Put>
void put_summary(const print_settings& print, const char* label, int64_t count, Put put)
{
    size_t label_length = std::strlen(label);
    if ((print.flags & sf_list_file) != 0) {
        put_colored(put, print.color, sgr_name, label, label_length);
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

// Held bytes [from, to): as they are, or records to number.
void write_held_bytes(ordered_writer* writer, const print_settings& print,
                      const held_output& held, std::string_view label, uint64_t base,
                      size_t from, size_t to)
{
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
        put_line([&](const void* data, size_t size) { out_write(&writer->out, data, size); },
                 print, label, line.number + base, static_cast<line_kind>(line.kind),
                 std::string_view(held.data + from, line.length));
        from += line.length;
    }
}

} // namespace

void printer_open(line_printer* p, const print_settings* print, ordered_writer* writer,
                  held_budget* budget, unsigned worker)
{
    p->print = print;
    p->style.color = print->color;
    p->writer = writer;
    p->budget = budget;
    p->worker = worker;
    p->out = &writer->out;
}

void printer_close(line_printer* p)
{
    if (p->held.buffer != nullptr)
        unmap_buffer(p->held.buffer, p->held_mapped);
    p->held = no_stream;
    p->held_mapped = 0;
}

bool numbered(const print_settings& print)
{
    return (print.flags & (sf_number | sf_list_file)) == sf_number;
}

void printer_begin(line_printer& p, turn_slot* slot, const uint64_t* base, const bool* void_at_turn)
{
    p.slot = slot;
    p.base = base;
    p.void_at_turn = void_at_turn;
    p.abandoned = false;
    p.deferred_numbers = false;
    p.failed = false;
    p.item_printed = false;
    p.separate_first = false;
    // Once standard output has failed, the rest of the run is void.
    p.abandoned = output_failed(p.writer->failure);
    if (order_has_turn(slot)) {
        p.out = &p.writer->out;
        p.number_base = base != nullptr ? *base : 0;
        p.abandoned = p.abandoned || (void_at_turn != nullptr && *void_at_turn);
    } else {
        p.out = &p.held;
        p.number_base = 0;
        p.deferred_numbers =
            base != nullptr && numbered(*p.print);
    }
}

void printer_end(line_printer& p, held_output* held, bool* failed)
{
    held->data = p.held.buffer;
    held->used = p.held.used;
    held->capacity = p.held.capacity;
    held->mapped = p.held_mapped;
    held->messages = std::move(p.messages);
    held->deferred_numbers = p.deferred_numbers;
    held->separate_first = p.separate_first;
    *failed = p.failed;
    p.held = no_stream;
    p.held_mapped = 0;
    p.messages.clear();
    if (p.out != &p.held)
        writer_check(p.writer);
    p.slot = nullptr;
}

void printer_message(line_printer& p, const std::string& text)
{
    p.failed = true;
    if (p.out == &p.held)
        p.messages.push_back({p.held.used, text});
    else
        writer_message(p.writer, text.data(), text.size());
}

void printer_source(line_printer& p, const search_expression& expression, kanji_code code)
{
    p.style.text_code = code;
    if (p.print->color && p.style.expression == nullptr)
        p.style.positive = positive_operands(expression);  // the same for every code
    p.style.expression = &expression;
}

kind_sink printer_kind_sink(line_printer& p)
{
    return kind_sink{print_kind, &p};
}

void printer_report(line_printer& p, const char* path, int err)
{
    printer_message(p, failure_text(path, err));
}

line_sink printer_sink(line_printer& p)
{
    // -l -c only counts; -l stops at the first match; otherwise lines are printed.
    const bool counting = (p.print->flags & (sf_list_file | sf_count)) == (sf_list_file | sf_count);
    return line_sink{counting ? nullptr : print_line, &p};
}

void printer_summary(line_printer& p, int64_t count)
{
    put_summary(*p.print, p.label.c_str(), count,
                [&](const void* data, size_t size) { sink_write(p, data, size); });
}

void printer_after_block(line_printer& p)
{
    if (p.out == &p.held) {
        if (order_has_turn(p.slot))
            become_direct(p);
        return;
    }
    if (p.writer->tty)
        out_flush(&p.writer->out);
    writer_check(p.writer);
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
    if (held.separate_first && writer->printed_any)
        put_separator([&](const void* data, size_t size) { out_write(&writer->out, data, size); },
                      print.color);
    writer->printed_any = writer->printed_any || held.used != 0;
    size_t at = 0;
    for (const held_message& m : held.messages) {
        write_held_bytes(writer, print, held, label, base, at, m.at);
        at = m.at;
        writer_message(writer, m.text.data(), m.text.size());
    }
    write_held_bytes(writer, print, held, label, base, at, held.used);
    if (writer->tty)
        out_flush(&writer->out);
    writer_check(writer);
}

} // namespace search
