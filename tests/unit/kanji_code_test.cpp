/*
 * Checks the conversion between two-byte Shift-JIS and JIS codes, and the functions that judge
 * which code a text is written in. Tables of worked rows drive the tests. The conversion is run in
 * both directions over fixed values and then over the whole 94 by 94 grid. For judging, each
 * single check is compared first and then the combined verdict, once from judge_code on
 * zero-terminated text and once from judge_fill, which also takes a length and whether the input
 * ends there.
 */
#include "support/char_class.h"
#include "support/kanji_code.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A pair of equal codes. Both hold the first byte in the high half; in jis that is the row and the
// low half is the cell, each from 0x21 to 0x7E.
struct worked_row {
    const char* what;
    uint16_t sjis;
    uint16_t jis;
};

// One Shift-JIS first byte covers two JIS rows, and the second byte tells which: 0x88 with 0x9F is
// the first cell of even row 0x30, 0x88 with 0xFC its cell 0x7E, and odd row 0x31 then starts at
// 0x8940.
constexpr worked_row worked[] = {
    {"ideographic space", 0x8140, 0x2121},
    {"ideographic full stop", 0x8142, 0x2123},
    {"division sign", 0x8180, 0x2160},
    {"hiragana a", 0x82A0, 0x2422},
    {"katakana a", 0x8341, 0x2522},
    {"first kanji of level 1", 0x889F, 0x3021},
    {"last cell of row 0x30", 0x88FC, 0x307E},
    {"first cell of row 0x31", 0x8940, 0x3121},
    {"first kanji of row 0x5F", 0xE040, 0x5F21},
    {"last kanji of level 2", 0xEAA4, 0x7426},
};

TEST(kanji_code, worked_conversions)
{
    for (const worked_row& row : worked) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(sjis_to_jis(row.sjis), row.jis);
        EXPECT_EQ(jis_to_sjis(row.jis), row.sjis);
        // EUC is the row-cell code with both high bits set.
        EXPECT_EQ(sjis_to_jis(row.sjis) | 0x8080, row.jis | 0x8080);
    }
}

TEST(kanji_code, second_byte_skips_7f)
{
    // In an odd row, cell 0x5F lands on 0x40 + 0x3E = 0x7E. The next cell would be 0x7F, which is
    // no second byte, so from cell 0x60 on the second byte is one higher.
    EXPECT_EQ(jis_to_sjis(0x215F), 0x817E);
    EXPECT_EQ(jis_to_sjis(0x2160), 0x8180);
}

TEST(kanji_code, every_row_and_cell_goes_and_comes_back)
{
    for (unsigned row = 0x21; row <= 0x7E; ++row) {
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            auto jis = static_cast<uint16_t>(row << 8 | cell);
            uint16_t sjis = jis_to_sjis(jis);
            SCOPED_TRACE(testing::Message() << std::hex << "jis " << jis << " sjis " << sjis);
            // Coming back to the same code for every cell also proves that no two JIS codes share
            // a Shift-JIS code.
            ASSERT_EQ(sjis_to_jis(sjis), jis);
            auto first = static_cast<unsigned char>(sjis >> 8);
            auto second = static_cast<unsigned char>(sjis);
            // The character classes must accept whatever the conversion produces, so both places
            // have to agree on the byte ranges.
            ASSERT_TRUE(has_class(first, cc_sjis_lead));
            ASSERT_TRUE(has_class(second, cc_sjis_trail));
            // Rows 0x21..0x5E use first bytes 0x81..0x9F, the rest 0xE0..0xEF;
            // odd rows second bytes up to 0x9E, even rows from 0x9F.
            ASSERT_EQ(first <= 0x9F, row <= 0x5E);
            ASSERT_LE(first, 0xEF);
            // The ranges meet without overlap: cell 0x7E of an odd row gives 0x40 + 0x5D + 1 =
            // 0x9E, and cell 0x21 of an even row gives 0x9F.
            ASSERT_EQ(second >= 0x9F, row % 2 == 0);
        }
    }
}

// A text with the answer of each check by itself and the verdict drawn from them. When Shift-JIS
// and EUC both fit, the verdict is the crlf column; otherwise it is the one that fits, or kc_none.
struct judge_row {
    const char* what;
    std::string text;
    kanji_code sjis;  // check_sjis
    kanji_code euc;   // check_euc
    kanji_code crlf;  // check_crlf
    kanji_code verdict;
};

// A4 A2 is two half-width katakana in Shift-JIS and one hiragana in EUC, so both fit: without CR
// LF the verdict is EUC, with it Shift-JIS. Texts with a zero byte inside are built with an
// explicit length, since a plain literal would be cut there.
const judge_row judged[] = {
    {"empty text", "", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"ASCII with CR LF", "abc\r\n", kc_sjis, kc_euc, kc_sjis, kc_sjis},
    {"ASCII with LF", "abc\n", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"lone CR is no CR LF", "a\rb\n", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"Shift-JIS hiragana", "\x82\xA0", kc_sjis, kc_none, kc_euc, kc_sjis},
    {"EUC hiragana fits both", "\xA4\xA2", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"EUC hiragana with CR LF", "\xA4\xA2\r\n", kc_sjis, kc_euc, kc_sjis, kc_sjis},
    {"ends in a lead byte", "\x82\xA0\x82", kc_none, kc_none, kc_euc, kc_none},
    {"single shift fits both", "\x8E\xB1", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"single shift with CR LF", "\x8E\xB1\r\n", kc_sjis, kc_euc, kc_sjis, kc_sjis},
    {"7F is no trail byte", "\x81\x7F", kc_none, kc_euc, kc_euc, kc_euc},
    {"80 is a trail byte", "\x81\x80", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"A0 is an EUC byte", "\xA0\xA0", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"FD FE are EUC only", "\xFD\xFE", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"E0 pairs with FD in neither", "\xE0\xFD", kc_none, kc_euc, kc_euc, kc_euc},
    {"8F is a single byte to EUC", "\x8F\x41", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"single shift before non-kana", "\x8E\xE0", kc_sjis, kc_none, kc_euc, kc_sjis},
    {"EUC lead before ASCII", "\xB0\x41", kc_sjis, kc_none, kc_euc, kc_sjis},
    {"nothing after a zero byte", std::string("a\0\x82", 3), kc_sjis, kc_euc, kc_euc, kc_euc},
    {"CR LF after a zero byte", std::string("a\0\r\n", 4), kc_sjis, kc_euc, kc_euc, kc_euc},
};

// The checks get no length and rely on the zero that c_str puts at the end. The pointer is good
// only as long as the string lives and is unchanged.
const unsigned char* bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.c_str());
}

TEST(kanji_code, judgement)
{
    for (const judge_row& row : judged) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(check_sjis(bytes(row.text)), row.sjis);
        EXPECT_EQ(check_euc(bytes(row.text)), row.euc);
        EXPECT_EQ(check_crlf(bytes(row.text)), row.crlf);
        EXPECT_EQ(judge_code(bytes(row.text)), row.verdict);
        // A fill that is the whole input must be judged exactly like the zero-terminated text.
        EXPECT_EQ(judge_fill(bytes(row.text), row.text.size(), true), row.verdict);
    }
}

// The verdict of Shift-JIS and EUC alone, as it was before UTF-8 and JIS
// were judged.
kanji_code shift_jis_or_euc(const unsigned char* text)
{
    // The codes are combined as bits, so kc_none must add none and kc_sjis and kc_euc must differ.
    // For 82 A0 only Shift-JIS fits and the OR is kc_sjis itself; line ends are asked about only
    // when both bits are set.
    unsigned both = check_sjis(text) | check_euc(text);
    return both == (kc_sjis | kc_euc) ? check_crlf(text) : static_cast<kanji_code>(both);
}

// Where check_utf8 says no, the verdict is the one of Shift-JIS and EUC
// alone.
struct utf8_row {
    const char* what;
    std::string text;
    kanji_code utf8;  // check_utf8, and then the verdict
};

// The literal after the byte order mark is split because a hex escape would otherwise take in the
// letters abc as digits. The row of edges holds U+0080, U+07FF, U+0800, U+FFFF and U+10FFFF, the
// limits of the sequence lengths.
const utf8_row utf8_judged[] = {
    {"byte order mark alone", "\xEF\xBB\xBF", kc_utf8},
    {"byte order mark before ASCII", "\xEF\xBB\xBF" "abc\r\n", kc_utf8},
    {"byte order mark before malformed bytes", "\xEF\xBB\xBF\x82\xA0", kc_utf8},
    {"hiragana", "\xE3\x81\x82\n", kc_utf8},
    {"two bytes", "\xC2\xA5", kc_utf8},
    {"four bytes", "a\xF0\x9F\x98\x80", kc_utf8},
    {"the edges", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", kc_utf8},
    {"cut by the end after two bytes", "a\xE3\x81", kc_utf8},
    {"cut by the end after the lead byte", "a\xE3", kc_utf8},
    {"cut by a zero byte", std::string("\xE3\x81\0\xFF", 4), kc_utf8},
    {"nothing after a zero byte counts", std::string("a\0\xE3\x81\x82", 6), kc_none},
    {"pure ASCII is judged as before", "abc\n", kc_none},
    {"pure ASCII with CR LF", "abc\r\n", kc_none},
    {"an overlong form", "\xC0\xAF", kc_none},
    {"an overlong form of three bytes", "\xE0\x80\xAF", kc_none},
    {"a surrogate", "\xED\xA0\x80", kc_none},
    {"above U+10FFFF", "\xF4\x90\x80\x80", kc_none},
    {"a lead byte F5", "\xF5\x80\x80\x80", kc_none},
    {"a stray second byte", "\xE3\x81\x82\x82", kc_none},
    {"a bad byte after good ones", "\xE3\x81\x82\xE3\x41", kc_none},
    {"EUC hiragana", "\xA4\xA2\n", kc_none},
    {"Shift-JIS hiragana", "\x82\xA0\r\n", kc_none},
};

TEST(kanji_code, judgement_of_utf8)
{
    for (const utf8_row& row : utf8_judged) {
        SCOPED_TRACE(row.what);
        const unsigned char* text = bytes(row.text);
        EXPECT_EQ(check_utf8(text), row.utf8);
        kanji_code verdict = row.utf8 == kc_none ? shift_jis_or_euc(text) : row.utf8;
        EXPECT_EQ(judge_code(text), verdict);
        EXPECT_EQ(judge_fill(text, row.text.size(), true), verdict);
        if (row.utf8 == kc_utf8) {
            // A sequence cut by the end counts as UTF-8 even in whole input, so the answer must
            // not change when more input is to follow.
            EXPECT_EQ(judge_fill(text, row.text.size(), false), kc_utf8);
        }
    }
}

struct jis_row {
    const char* what;
    std::string text;
    kanji_code jis;  // check_jis, and then the verdict; kc_none: as before
};

const jis_row jis_judged[] = {
    {"JIS X 0208", "\x1B$B$\"\x1B(B\r\n", kc_jis},
    {"the old JIS X 0208 sequence", "a\x1B$@$\"", kc_jis},
    {"half-width katakana", "\x1B(I1", kc_jis},
    {"JIS X 0212", "\x1B$(D0!", kc_jis},
    {"back to ASCII alone is not enough", "a\x1B(Bb\n", kc_none},
    {"nor JIS Roman", "a\x1B(Jb\n", kc_none},
    {"nor SO", "a\x0E\x31\x0F\n", kc_none},
    {"a byte from 0x80 up rules JIS out", "\x1B$B$\"\x1B(B\xA4\xA2", kc_none},
    {"UTF-8 with an escape sequence is UTF-8", "\x1B$B\xE3\x81\x82", kc_none},
    {"a cut sequence is none", "a\x1B$", kc_none},
    {"nothing after a zero byte counts", std::string("a\0\x1B$B", 5), kc_none},
};

TEST(kanji_code, judgement_of_jis)
{
    for (const jis_row& row : jis_judged) {
        SCOPED_TRACE(row.what);
        const unsigned char* text = bytes(row.text);
        EXPECT_EQ(check_jis(text), row.jis);
        kanji_code verdict = row.jis;
        // JIS is asked first, then UTF-8, and only then the older pair. The order matters for text
        // with an escape sequence and UTF-8 bytes, which check_jis turns down because of the bytes
        // from 0x80 up.
        if (verdict == kc_none)
            verdict = check_utf8(text) == kc_utf8 ? kc_utf8 : shift_jis_or_euc(text);
        EXPECT_EQ(judge_code(text), verdict);
        EXPECT_EQ(judge_fill(text, row.text.size(), false), verdict);
        EXPECT_EQ(judge_fill(text, row.text.size(), true), verdict);
    }
}

// The same bytes judged twice, since a character cut at the end means something else when its
// second byte may still come.
struct fill_row {
    const char* what;
    std::string text;
    kanji_code open;   // more input follows the fill
    kanji_code whole;  // the fill is the whole input
};

// A4 A2 A4 shows the difference. With more to follow, the last A4 may be half a pair, so A4 A2
// decides and gives EUC. As the whole input, EUC fails on the lone lead byte while Shift-JIS reads
// three katakana.
const fill_row fills[] = {
    {"Shift-JIS lead byte last", "\x82\xA0\x82", kc_sjis, kc_none},
    {"EUC lead byte last", "\xA4\xA2\xA4", kc_euc, kc_sjis},
    {"single shift last", "a\x8E", kc_euc, kc_none},
    {"a lead before a zero is not last", std::string("\x82\0A", 3), kc_euc, kc_euc},
    {"complete text", "\x82\xA0\n", kc_sjis, kc_sjis},
};

TEST(kanji_code, judgement_of_a_fill)
{
    for (const fill_row& row : fills) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(judge_fill(bytes(row.text), row.text.size(), false), row.open);
        EXPECT_EQ(judge_fill(bytes(row.text), row.text.size(), true), row.whole);
    }
}

} // namespace
