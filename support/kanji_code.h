// The encodings of Japanese text, Shift-JIS, EUC, UTF-8 and ISO-2022-JP,
// and the JIS X 0208 row-cell code that links Shift-JIS and EUC: judging
// which one a text is written in, and converting double-byte characters
// between Shift-JIS and EUC by arithmetic.
//
// A character is one 16-bit code: a single byte as itself, a pair as
// first byte x 256 + second byte. An EUC pair is its JIS row-cell code
// with the high bit set in both bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Code set identifiers; as verdicts they combine as bits.
enum kanji_code : uint16_t {
    kc_none = 0,
    kc_sjis = 1,
    kc_euc = 2,
    kc_utf8 = 4,
    kc_jis = 8,
};

// The texts end at their first zero byte.

// kc_sjis when every lead byte is followed by a trail byte, else kc_none.
kanji_code check_sjis(const unsigned char* text);

// kc_euc when every 0x8E is followed by katakana and every other EUC lead
// byte by an EUC trail byte, else kc_none.
kanji_code check_euc(const unsigned char* text);

// kc_utf8 when the text begins with the UTF-8 byte order mark, or is
// well-formed UTF-8 (shortest forms, no surrogates, nothing above
// U+10FFFF) and holds a character of more than one byte; else kc_none. A
// sequence cut by the end of the text counts as such a character.
kanji_code check_utf8(const unsigned char* text);

// kc_jis when the text holds no byte from 0x80 up and one of the escape
// sequences that switch ISO-2022-JP to a set of its own (ESC $ B, ESC $ @,
// ESC ( I, ESC $ ( D); else kc_none.
kanji_code check_jis(const unsigned char* text);

// kc_sjis when a CR LF pair occurs, else kc_euc.
kanji_code check_crlf(const unsigned char* text);

// The verdict: JIS when check_jis says so; else UTF-8 when check_utf8
// says so; else the one of Shift-JIS and EUC that fits, the line ends
// deciding when both fit, kc_none when neither does.
kanji_code judge_code(const unsigned char* text);

// judge_code for a fill of size bytes (text[size] is zero) that may not be
// the whole input. When more input follows, a lead byte or 0x8E that is the
// fill's last byte is no fault: its second byte is in the next fill. With
// whole_input true this is judge_code. The text still ends at its first zero.
kanji_code judge_fill(const unsigned char* text, size_t size, bool whole_input);

// Shift-JIS pair to JIS row-cell code (both bytes below 0x80) and back.
// Exact inverses for every row and cell 0x21..0x7E; any other input still
// gets the value the arithmetic gives. Inline: the converter calls them for
// every double-byte character.
inline uint16_t sjis_to_jis(uint16_t code)
{
    uint16_t s1 = code >> 8;
    uint16_t s2 = code & 0xFF;
    uint16_t t = s2 >= 0x80 ? static_cast<uint16_t>(s2 - 0x1F) : static_cast<uint16_t>(s2 - 0x1E);
    if (t < 0x80)
        t = static_cast<uint16_t>(t - 0x22);
    uint16_t r = static_cast<uint16_t>((static_cast<uint16_t>(s1 * 512) | t) + 0x1FA1);
    return r & 0x7F7F;
}

inline uint16_t jis_to_sjis(uint16_t code)
{
    uint16_t j1 = code >> 8;
    uint16_t j2 = code & 0xFF;
    uint16_t t = (j1 & 1) != 0 ? static_cast<uint16_t>(j2 + 0x1F) : static_cast<uint16_t>(j2 + 0x7D);
    if (t > 0x7E)
        ++t;
    uint16_t h = j1 < 0x5F ? static_cast<uint16_t>(j1 + 0xE1) : static_cast<uint16_t>(j1 + 0x161);
    return static_cast<uint16_t>(((h * 128) & 0xFF00) | t);
}

// The length of the UTF-8 sequence that b begins, 0 for a byte that
// begins none (80-C1, F5-FF).
inline unsigned utf8_length(unsigned b)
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
inline bool utf8_second_fits(unsigned lead, unsigned b)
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
