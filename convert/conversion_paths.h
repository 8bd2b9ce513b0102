// The three ways a conversion goes, behind convert_buffer: between
// Shift-JIS and EUC by arithmetic (sjis_euc.cpp), from or to JIS through
// EUC forms (jis_path.cpp), and every other direction through Unicode
// (unicode_path.cpp). Each fills the byte kinds its loop asks for, gives
// the loop for a pair of codes, and writes what waits at the end.
#pragma once

#include "convert/code_convert.h"
#include "convert/line_layout.h"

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

// Whether the processor has the vector instructions the fast paths use.
extern const bool have_avx2;

// Shift-JIS or EUC (or no code) in, Shift-JIS or EUC out.
bool by_arithmetic(const conversion_settings& settings);

void arithmetic_kinds(const conversion_settings& settings, unsigned char kind[256]);
run_function arithmetic_run(const conversion_settings& settings);
// The bytes still waiting at the end of the input, written as they stand.
void arithmetic_finish(conversion_state* state, cursor& c);

// JIS in or out.
bool by_jis(const conversion_settings& settings);

void jis_kinds(const conversion_settings& settings, unsigned char kind[256]);
run_function jis_run(const conversion_settings& settings);
// What waits at the end, which is no character, and the return to ASCII.
void jis_finish(conversion_state* state, cursor& c);

void unicode_kinds(const conversion_settings& settings, unsigned char kind[256]);
// Blocks of JIS X 0208 pairs from p into UTF-8, as far as blocks go
// (unicode_path.cpp); returns where they stopped.
const unsigned char* jis_pairs_to_utf8(const unsigned char* p, const unsigned char* bound,
                                       cursor& c);
run_function unicode_run(const conversion_settings& settings);
// The unit still waiting at the end of the input, which is no character.
void unicode_finish(conversion_state* state, cursor& c);

} // namespace convert
