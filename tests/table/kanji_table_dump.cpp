// Prints what the compiled kanji tables say, for kanji_table_check.py to
// hold against iconv: one line per defined cell, form and wide range.
//
//   sjis LLTT U      Shift-JIS pair LL TT reads as U
//   euc2 B1B2 U      EUC pair B1 B2 reads as U (through its Shift-JIS twin)
//   euc3 B2B3 U      EUC 8F B2 B3 reads as U
//   form U S E       U is written as the values S and E of ucs_forms
//   wide F L         ucs_is_wide holds for F..L and not around it
#include "support/kanji_code.h"
#include "support/kanji_table.h"
#include "support/sjis.h"

#include <cstdio>

namespace {

void dump_reading()
{
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0)
            continue;
        for (unsigned trail = sjis_trail_first; trail <= 0xFF; ++trail) {
            uint16_t u = sjis_pair_ucs(lead, trail);
            if (u != 0)
                std::printf("sjis %02X%02X %04X\n", lead, trail, u);
        }
    }
    for (unsigned b1 = 0xA1; b1 <= 0xFE; ++b1) {
        for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
            uint16_t twin = jis_to_sjis(static_cast<uint16_t>((b1 & 0x7F) << 8 | (b2 & 0x7F)));
            unsigned lead = twin >> 8;
            unsigned trail = twin & 0xFF;
            uint16_t u = sjis_pair_ucs(lead, trail);
            if (u != 0)
                std::printf("euc2 %02X%02X %04X\n", b1, b2, u);
            uint16_t u3 = euc3_to_ucs[(b1 - 0xA1) * 94 + b2 - 0xA1];
            if (u3 != 0)
                std::printf("euc3 %02X%02X %04X\n", b1, b2, u3);
        }
    }
}

void dump_writing()
{
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        ucs_forms f = forms_of(u);
        if (f.sjis != 0 || f.euc != 0)
            std::printf("form %04X %04X %04X\n", static_cast<unsigned>(u), f.sjis, f.euc);
    }
}

void dump_wide()
{
    uint32_t first = 0;
    bool in_run = false;
    for (uint32_t u = 0; u <= 0x110000; ++u) {
        bool wide = u < 0x110000 && ucs_is_wide(u);
        if (wide && !in_run)
            first = u;
        else if (!wide && in_run)
            std::printf("wide %04X %04X\n", static_cast<unsigned>(first), static_cast<unsigned>(u - 1));
        in_run = wide;
    }
}

} // namespace

int main()
{
    dump_reading();
    dump_writing();
    dump_wide();
    return std::fflush(stdout) == 0 ? 0 : 1;
}
