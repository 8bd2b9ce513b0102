// The line layout of every output code: line ends, tabs, -c and -w, written
// on a raw output position. The conversion loops of all code sets go
// through these, so that a line is laid out the same whatever is read or
// written; only the columns a character takes are the code set's.
//
// - CR LF, a lone CR and LF are each one line end; the line end written is
//   CR LF only for Shift-JIS output without cf_newline, else LF.
// - A tab first rounds the column up to a multiple of 8, then counts 1: a
//   tab at column 0 leaves column 1, at column 3 column 9.
// - With a width the line is broken after the character that takes the
//   column past it (a line of single bytes holds width + 1), and before a
//   tab whose rounded column lies past it. A break's line end is written
//   even under cf_clear_blank, which drops only the line ends of the input
//   that end an empty line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace convert {

constexpr unsigned char cr = 0x0D;
constexpr unsigned char lf = 0x0A;
constexpr unsigned char tab = 0x09;
constexpr unsigned char ctrl_z = 0x1A;

constexpr int64_t never = std::numeric_limits<int64_t>::max();

// The line end of the input at p, before end: CR LF, a lone CR and LF are
// one each. Its length, 0 for no line end; a CR that end cuts from what
// may be its LF is line_end_waits, unless nothing more follows (more false).
constexpr size_t line_end_waits = SIZE_MAX;

inline size_t line_end_length(const unsigned char* p, const unsigned char* end, bool more = true)
{
    if (*p == lf)
        return 1;
    if (*p != cr)
        return 0;
    if (p + 1 == end)
        return more ? line_end_waits : 1;
    return p[1] == lf ? 2 : 1;
}

// The loops work on a copy of the state's counters and a raw output
// position, so that nothing per character goes through the stream layer.
// Kept in locals, they stay in registers: stores through the output
// pointer could alias anything in memory.
struct cursor {
    unsigned char* o;
    int64_t column;
    int64_t limit;  // the line width, or never when lines are not broken
    uint64_t lost;  // characters written as the mark of no place
    bool crlf;
    bool clear_blank;
    uint8_t jis_set;  // the set JIS output is in; 0, ASCII, for the other codes
};

inline void line_end(cursor& c)
{
    // JIS output returns to ASCII before every line end (ESC ( B).
    if (c.jis_set != 0) {
        c.o[0] = 0x1B;
        c.o[1] = '(';
        c.o[2] = 'B';
        c.o += 3;
        c.jis_set = 0;
    }
    if (c.crlf)
        *c.o++ = cr;
    *c.o++ = lf;
    c.column = 0;
}

// A character of n columns has been written.
inline void counted(cursor& c, int64_t n)
{
    c.column += n;
    if (c.column > c.limit)
        line_end(c);
}

// A line end of the input.
inline void line_feed(cursor& c)
{
    if (c.column != 0 || !c.clear_blank)
        line_end(c);
}

// The column rule of a tab, before the tab itself is written.
inline void tab_stop(cursor& c)
{
    c.column = (c.column + 7) & ~int64_t{7};
    if (c.column > c.limit)
        line_end(c);
}

inline void put_single(cursor& c, unsigned char b)
{
    *c.o++ = b;
    counted(c, 1);
}

inline void put_pair(cursor& c, uint16_t code)
{
    c.o[0] = static_cast<unsigned char>(code >> 8);
    c.o[1] = static_cast<unsigned char>(code);
    c.o += 2;
    counted(c, 2);
}

} // namespace convert
