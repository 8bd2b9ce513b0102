#include "support/char_class.h"

#include "support/euc.h"
#include "support/sjis.h"

namespace {

struct class_range {
    uint16_t bit;
    unsigned first;
    unsigned last;
};

// Each class by its ranges; the Shift-JIS ones are that code's facts. The
// table's own quirks: katakana and EUC bytes begin at A0, one below the
// readers' A1, as the judgement has always taken them.
constexpr unsigned class_kana_first = 0xA0;
constexpr class_range class_ranges[] = {
    {cc_control, 0x00, 0x1F}, {cc_control, 0x7F, 0x7F},
    {cc_punct, 0x20, 0x2F}, {cc_punct, 0x3A, 0x40}, {cc_punct, 0x5B, 0x5E}, {cc_punct, 0x60, 0x60},
    {cc_punct, 0x7B, 0x7E}, {cc_punct, 0xFF, 0xFF},
    {cc_space, 0x09, 0x0D}, {cc_space, 0x20, 0x20},
    {cc_line_end, 0x00, 0x00}, {cc_line_end, 0x0A, 0x0A}, {cc_line_end, 0x0D, 0x0D},
    {cc_digit, 0x30, 0x39},
    {cc_hex_digit, 0x30, 0x39}, {cc_hex_digit, 0x41, 0x46}, {cc_hex_digit, 0x61, 0x66},
    {cc_upper, 0x41, 0x5A}, {cc_upper, 0x5F, 0x5F},
    {cc_lower, 0x61, 0x7A}, {cc_lower, 0x5F, 0x5F},
    {cc_kana, class_kana_first, kana_last},
    {cc_sjis_lead, sjis_lead_low_first, sjis_lead_low_last},
    {cc_sjis_lead, sjis_lead_high_first, sjis_lead_high_last},
    {cc_sjis_trail, sjis_trail_low, sjis_trail_hole - 1},
    {cc_sjis_trail, sjis_trail_hole + 1, sjis_trail_high},
    {cc_euc_lead, euc_class_first, euc_byte_last},
    {cc_euc_trail, euc_class_first, euc_byte_last},
};

constexpr std::array<uint16_t, 256> build_table()
{
    std::array<uint16_t, 256> table{};
    for (const class_range& r : class_ranges)
        for (unsigned b = r.first; b <= r.last; ++b)
            table[b] |= r.bit;
    return table;
}

} // namespace

constinit const std::array<uint16_t, 256> char_class = build_table();
