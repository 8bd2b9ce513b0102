// The three ways a conversion goes, behind convert_buffer: between
// Shift-JIS and EUC by arithmetic (sjis_euc.cpp), from or to JIS through
// EUC forms (jis_path.cpp), and every other direction through Unicode
// (unicode_path.cpp). Each fills the byte kinds its loop asks for, gives
// the loop for a pair of codes, and writes what waits at the end.
#pragma once

#include "convert/code_convert.h"
#include "convert/line_layout.h"
#include "convert/writers.h"

#include "support/lanes.h"

namespace convert {

// Converts the characters that begin in [p, stop); their later bytes may
// lie up to end. A unit (or CR) that needs bytes past end is kept in the
// state. Returns where it stopped: stop or later.
using run_function = const unsigned char* (*)(conversion_state*, const unsigned char* p,
                                              const unsigned char* stop, const unsigned char* end,
                                              cursor&);

// Keeps [p, end) for the next piece.
inline const unsigned char* carry_rest(conversion_state* state, const unsigned char* p,
                                       const unsigned char* end)
{
    auto n = static_cast<size_t>(end - p);
    for (size_t i = 0; i < n; ++i)
        state->carried[i] = p[i];
    state->carried_size = static_cast<uint8_t>(n);
    return end;
}

// A line end of the input at p, CR or LF: CR LF and a lone CR are one; a
// CR that ends the piece waits for the next one.
inline const unsigned char* take_line_end(conversion_state* state, const unsigned char* p,
                                          const unsigned char* end, cursor& c)
{
    size_t n = line_end_length(p, end);
    if (n == line_end_waits)
        return carry_rest(state, p, end);
    line_feed(c);
    return p + n;
}

// The bytes that wait at the end of the input: a CR there is a line end.
inline bool waiting_line_end(const conversion_state* state)
{
    return state->carried_size != 0 &&
           line_end_length(state->carried, state->carried + state->carried_size, false) != 0;
}

// The byte kinds of the loops that read units (unicode_path.cpp,
// jis_path.cpp): what each byte asks of them.
enum : unsigned char {
    uk_ascii,  // written as it stands, counts 1
    uk_unit,   // begins a unit for the input code's reader
    uk_tab,
    uk_line_end,
    uk_skip,   // Ctrl-Z in Shift-JIS input
};

// The byte at p by its kind, when the unit loops take it alone: ASCII, a
// line end, a tab, a Ctrl-Z that is dropped. Returns where the loop goes
// on, or null when the byte begins a unit for the input code's reader.
// Into JIS, ASCII and the tab are written in the ASCII set.
template <bool jis_out>
inline const unsigned char* take_by_kind(conversion_state* state, const unsigned char* p,
                                         const unsigned char* end, cursor& c)
{
    switch (state->kind[*p]) {
    case uk_ascii:
        if (jis_out && c.jis_set != js_ascii)
            put_escape(c, js_ascii);
        put_single(c, *p);
        return p + 1;
    case uk_line_end:
        return take_line_end(state, p, end, c);
    case uk_tab:
        tab_stop(c);
        if (jis_out && c.jis_set != js_ascii)
            put_escape(c, js_ascii);
        put_single(c, tab);
        return p + 1;
    case uk_skip:
        return p + 1;
    default:
        return nullptr;
    }
}

// ASCII is ASCII but in JIS input, where a byte's meaning depends on the
// set it is in.
void unit_kinds(const conversion_settings& settings, unsigned char kind[256]);

// Shift-JIS or EUC (or no code) in, Shift-JIS or EUC out.
bool by_arithmetic(const conversion_settings& settings);

void arithmetic_kinds(const conversion_settings& settings, unsigned char kind[256]);
run_function arithmetic_run(const conversion_settings& settings);
// The bytes still waiting at the end of the input, written as they stand.
void arithmetic_finish(conversion_state* state, cursor& c);

// JIS in or out.
bool by_jis(const conversion_settings& settings);

run_function jis_run(const conversion_settings& settings);

// Blocks of JIS X 0208 pairs from p into UTF-8, as far as blocks go
// (unicode_path.cpp); returns where they stopped.
const unsigned char* jis_pairs_to_utf8(const unsigned char* p, const unsigned char* bound,
                                       cursor& c);
run_function unicode_run(const conversion_settings& settings);

} // namespace convert
