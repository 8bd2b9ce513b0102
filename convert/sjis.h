// Shift-JIS, as the Windows code page reads and writes it: reading a unit
// into Unicode, writing a character from it. Between Shift-JIS and EUC the
// arithmetic of sjis_euc.h comes first; these are for the rest.
#pragma once

#include "convert/code_unit.h"
#include "convert/line_layout.h"
#include "support/char_class.h"
#include "support/kanji_table.h"

#include <cstddef>

namespace convert {

// The most output one input byte can make: a tab between two breaks, each
// a CR LF.
constexpr size_t sjis_most_out_per_byte = 5;

// The character of a Shift-JIS pair (lead 81-9F or E0-FC, trail of any
// value), 0 where it holds none.
inline uint32_t sjis_pair_ucs(unsigned lead, unsigned trail)
{
    if (trail < sjis_trail_first)
        return 0;
    return sjis_to_ucs[sjis_lead_index(lead) * sjis_trail_count + trail - sjis_trail_first];
}

// The unit at p, which lies before end. A lead byte and a trail byte are
// a pair, and a pair whose cell holds no character is one unit; a lead
// byte before a byte that is no trail byte is a unit alone, and that byte
// is read on its own. 80, A0 and FD-FF are no character.
inline unit read_sjis(const unsigned char* p, const unsigned char* end)
{
    unsigned b = p[0];
    if (b < 0x80)
        return unit{b, 1, 1};
    if (b >= 0xA1 && b <= 0xDF)
        return unit{0xFF61 + b - 0xA1, 1, 1};
    if (!has_class(static_cast<unsigned char>(b), cc_sjis_lead))
        return unit{no_char, 1, 0};
    if (p + 1 == end)
        return unit{no_char, 0, 0};
    unsigned trail = p[1];
    if (!has_class(static_cast<unsigned char>(trail), cc_sjis_trail))
        return unit{no_char, 1, 0};
    uint32_t u = sjis_pair_ucs(b, trail);
    return u != 0 ? unit{u, 2, 2} : unit{no_char, 2, 0};
}

// Writes u (no ASCII: the loops write that themselves) in its Shift-JIS
// form, or the geta mark where it has none.
inline void write_sjis(cursor& c, uint32_t u)
{
    uint16_t code = forms_of(u).sjis;
    if (code == 0) {
        ++c.lost;
        code = geta_sjis;
    }
    if (code > 0xFF)
        put_pair(c, code);
    else
        put_single(c, static_cast<unsigned char>(code));
}

} // namespace convert
