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

// ---- the judgement ------------------------------------------------------------
//
// A fill is judged as a whole, zero bytes included:
// - JIS when it holds no byte from 0x80 up and an escape sequence that
//   switches ISO-2022-JP to a set of its own (ESC $ B, ESC $ @, ESC ( I,
//   ESC $ ( D);
// - else UTF-8 when it begins with the byte order mark, or is well-formed
//   UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF) holding
//   a character of more than one byte;
// - else Shift-JIS or EUC by their byte patterns. Shift-JIS fails on a lead
//   byte before a byte that is no trail byte and on a lone FD or FE; EUC
//   fails on a lead byte before a byte that is no EUC byte, on 8E before
//   anything but katakana and on a lone C1 control (80-8D, 90-9F). When
//   both fit, the reading with fewer units that are no defined character
//   (a user-defined character, a pair whose cell holds none, a lone byte
//   that is none) wins; on a draw a CR LF means Shift-JIS, else EUC.
// - kc_none when nothing fits.
// A character cut by the end of the fill never fails a check: its bytes
// may lie in the next fill, or the input ended inside it.

// What a fill tells of its input's code.
struct fill_verdict {
    kanji_code code;  // the verdict, unless it waits; kc_none: no code fits
    // Nothing but ASCII and no switching sequence, or that and one
    // character or escape sequence cut by the fill's end (with more input
    // to come): the verdict waits for a later fill.
    bool waits;
    size_t held;  // when it waits: the cut bytes, which go at the front of the next fill
};

// more: input follows the fill. crlf_before: a CR LF was read before it.
fill_verdict judge_fill(const unsigned char* text, size_t size, bool more, bool crlf_before);

// The code of a text by its first window bytes alone, judged as one fill
// that cannot wait: a character cut by the window's end counts as whole.
// Nothing but ASCII without a switching sequence, or no code that fits,
// gives fallback.
constexpr size_t judge_window_size = 64 * 1024;
kanji_code judge_window(const unsigned char* text, size_t size, kanji_code fallback);

// The verdict for a whole text of size bytes, judged as one fill: a text
// of nothing but ASCII by its line ends (kc_sjis with a CR LF, else kc_euc).
kanji_code judge_text(const unsigned char* text, size_t size);

// The single checks, on NUL-terminated texts: each code when the text fits
// it as the judgement says, else kc_none; check_crlf kc_sjis when a CR LF
// occurs, else kc_euc. judge_code is judge_text up to the first zero.
kanji_code check_sjis(const unsigned char* text);
kanji_code check_euc(const unsigned char* text);
kanji_code check_utf8(const unsigned char* text);
kanji_code check_jis(const unsigned char* text);
kanji_code check_crlf(const unsigned char* text);
kanji_code judge_code(const unsigned char* text);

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

// How far from p, a character boundary, the text is surely well-formed
// UTF-8, found 32 bytes at a time where the processor can: a boundary at
// p or after it, before the first sequence that the blocks leave alone.
const unsigned char* utf8_blocks(const unsigned char* p, const unsigned char* end);
