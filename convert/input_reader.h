// One input of jtconv as fills: the reads, the fills cut from them, and the
// judgement of the input's code fill by fill.
#pragma once

#include "support/kanji_code.h"

#include <cstddef>
#include <sys/types.h>

struct io_helper;

namespace convert {

// Reads go in large pieces; the fills are cut from them.
constexpr size_t read_chunk = 128 * 1024;

// Bytes a stream holds back while its code is not yet known: from a Ctrl-Z
// in its ASCII start, which Shift-JIS input drops and the others keep.
constexpr size_t most_held = 64 * 1024;

struct input_reader {
    int fd;
    unsigned char* buffer;  // capacity bytes and one for a terminator
    size_t capacity;
    size_t front;  // page-aligned start of the reads; what waits goes before it
    size_t head;   // first byte not yet handed on
    size_t tail;   // end of what was read
    bool ended;
    int error;  // errno of a failed read
    io_helper* helper;       // reads ahead into the other buffer, when set
    unsigned char* ahead;    // that buffer, of the same size
};

// A reader whose fills may be up to fill_size bytes, with most_held more
// waiting before them; false without memory.
bool reader_open(input_reader* in, int fd, size_t fill_size);
void reader_close(input_reader* in);

// Reads until need bytes wait after head or the input ends. need is at most
// fill_size + most_held + 1.
void want(input_reader* in, size_t need);

// Starts the helper that reads ahead into a second buffer; false when none
// could be had, and then the reader reads itself.
bool reader_read_ahead(input_reader* in);

// The judgement of an input: its code, and whether it was ASCII to its end.
struct input_verdict {
    kanji_code code;
    bool ascii;
};

// What the judgement of a stream has seen of its line ends.
struct judged_ends {
    bool crlf = false;        // a CR LF in what was judged
    bool first_crlf = false;  // in the first fill
    bool cr_last = false;     // the last byte judged was a CR
};

void note_line_ends(judged_ends* ends, const unsigned char* text, size_t size, bool first);

// Judges the input fill by fill (judge_fill) from head until the verdict.
// A fill that leaves it waiting (ASCII) is offered to waited(judged): the
// judged bytes [head, head + judged), of which it takes what it can from
// the front and returns how many; in->head moves past them. Bytes held
// past most_held end the wait by the line ends. An input that stays ASCII
// to its end is judged by its first fill's line ends, as a first fill of
// ASCII always was.
template <class Waited>
input_verdict judge_input(input_reader* in, size_t fill_size, Waited waited)
{
    judged_ends ends;
    size_t judged = 0;
    for (bool first = true;; first = false) {
        want(in, judged + fill_size + 1);
        size_t avail = in->tail - in->head - judged;
        size_t fill = avail < fill_size ? avail : fill_size;
        const unsigned char* text = in->buffer + in->head + judged;
        bool more = avail > fill_size;
        bool crlf_before = ends.crlf || (ends.cr_last && fill != 0 && text[0] == '\n');
        fill_verdict v = judge_fill(text, fill, more, crlf_before);
        if (!v.waits)
            return {v.code, false};
        note_line_ends(&ends, text, fill - v.held, first);
        judged += fill - v.held;
        size_t taken = waited(judged);
        in->head += taken;
        judged -= taken;
        if (!more)
            return {ends.first_crlf ? kc_sjis : kc_euc, true};
        if (judged > most_held)
            return {ends.crlf ? kc_sjis : kc_euc, false};
    }
}

} // namespace convert
