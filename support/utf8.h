// UTF-8: the well-formed sequences Unicode defines, a unit read by them,
// and a character's bytes. A reader never marks.
#pragma once

#include "support/code_sets.h"

#include <cstdint>

// ---- bytes ------------------------------------------------------------------

// The length of the UTF-8 sequence that b begins, 0 for a byte that
// begins none (80-C1, F5-FF).
constexpr unsigned utf8_length(unsigned b)
{
    if (b < 0x80)
        return 1;
    if (b < 0xC2)
        return 0;
    if (b < 0xE0)
        return 2;
    if (b < 0xF0)
        return 3;
    return b < 0xF5 ? 4 : 0;
}

// Whether b may follow the UTF-8 lead byte as its second byte: the ranges
// shut out longer forms than needed, surrogates and what lies above
// U+10FFFF. Later bytes are 80-BF.
constexpr bool utf8_second_fits(unsigned lead, unsigned b)
{
    switch (lead) {
    case 0xE0:
        return b >= 0xA0 && b <= 0xBF;
    case 0xED:
        return b >= 0x80 && b <= 0x9F;
    case 0xF0:
        return b >= 0x90 && b <= 0xBF;
    case 0xF4:
        return b >= 0x80 && b <= 0x8F;
    default:
        return (b & 0xC0) == 0x80;
    }
}

// ---- reading ----------------------------------------------------------------

// The unit at p, which lies before end: a character, or one maximal
// subpart of a malformed sequence (the longest start of a well-formed one,
// at least one byte), as Unicode recommends.
inline unit read_utf8(const unsigned char* p, const unsigned char* end)
{
    unsigned b = p[0];
    unsigned n = utf8_length(b);
    if (n == 1)
        return unit{b, 1, 1};
    if (n == 0)
        return unit{no_char, 1, 0};
    uint32_t u = b & (0x7F >> n);
    for (unsigned i = 1; i < n; ++i) {
        if (p + i == end)
            return unit{no_char, 0, 0};
        unsigned next = p[i];
        if (i == 1 ? !utf8_second_fits(b, next) : (next & 0xC0) != 0x80)
            return unit{no_char, static_cast<uint8_t>(i), 0};
        u = u << 6 | (next & 0x3F);
    }
    return unit{u, static_cast<uint8_t>(n), 0};
}

// ---- writing ----------------------------------------------------------------

// Writes the bytes of u, a character from U+0080 up, at o; returns how many.
inline unsigned put_utf8(unsigned char* o, uint32_t u)
{
    if (u < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | u >> 6);
        o[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | u >> 12);
        o[1] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | u >> 18);
    o[1] = static_cast<unsigned char>(0x80 | (u >> 12 & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 4;
}
