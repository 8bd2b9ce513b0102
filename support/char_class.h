// Byte classes shared by both programs: ASCII classes, letter case, and the
// lead and trail bytes of the two Japanese double-byte encodings.
#pragma once

#include <array>
#include <cstdint>

enum : uint16_t {
    cc_control = 0x0001,
    cc_punct = 0x0002,
    cc_space = 0x0004,
    cc_line_end = 0x0008,
    cc_digit = 0x0010,
    cc_hex_digit = 0x0020,
    cc_upper = 0x0040,
    cc_lower = 0x0080,
    cc_kana = 0x0100,
    cc_sjis_trail = 0x1000,
    cc_sjis_lead = 0x2000,
    cc_euc_trail = 0x4000,
    cc_euc_lead = 0x8000,
};

// One entry per byte value, indexed by the byte taken as unsigned.
// Quirks kept on purpose: the space is also punctuation, NUL is a line end,
// 0xFF is punctuation, '_' is both upper and lower case, and 0xA0 counts as
// katakana and as an EUC byte.
extern const std::array<uint16_t, 256> char_class;

inline bool has_class(unsigned char c, uint16_t mask)
{
    return (char_class[c] & mask) != 0;
}

// The library's one upper-casing rule: a letter loses bit 0x20, every other
// byte (0x80 and up included) stays.
inline unsigned char fold_upper(unsigned char c)
{
    return has_class(c, cc_upper | cc_lower) ? static_cast<unsigned char>(c & 0xDF) : c;
}
