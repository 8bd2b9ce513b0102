/*
 * Checks how bytes are judged to be Shift-JIS, EUC, JIS or UTF-8, and how a Shift-JIS pair turns
 * into its row-cell code and back. Tables of texts with expected answers drive the checks on
 * zero-terminated text and then judge_fill, which takes a length and may put off its verdict until
 * more input has come. Random texts then pit the checks against slow versions that go byte by
 * byte, and a last table tries the names of codes. The tests change no shared state, so they can
 * run in any order.
 */
#include "support/char_class.h"
#include "support/code_sets.h"
#include "support/kanji_code.h"
#include "support/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Both codes keep the first byte in the high half. The jis side is row and cell with the high bits
// clear, 0x21 to 0x7E each: 0x2422 is row 0x24, cell 0x22.
struct worked_row {
    const char* what;
    uint16_t sjis;
    uint16_t jis;
};

// Two rows share one first byte, so the interesting places are the turns. Row 0x30 ends at 0x88FC
// and row 0x31 opens the next first byte at 0x8940; row 0x5F jumps over the single-byte katakana
// from 0x9F to 0xE040.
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
        // Each direction is held to a fixed number. A round trip alone would also pass if both
        // functions were off by the same shift.
        EXPECT_EQ(sjis_to_jis(row.sjis), row.jis);
        EXPECT_EQ(jis_to_sjis(row.jis), row.sjis);
        // EUC is the row-cell code with both high bits set.
        EXPECT_EQ(sjis_to_jis(row.sjis) | 0x8080, row.jis | 0x8080);
    }
}

TEST(kanji_code, second_byte_skips_7f)
{
    // In an odd row cell 0x21 sits at 0x40, so cell 0x5F lands on 0x40 + 0x3E = 0x7E. The next
    // cell would fall on 0x7F, which is no second byte, and moves on to 0x80.
    EXPECT_EQ(jis_to_sjis(0x215F), 0x817E);
    EXPECT_EQ(jis_to_sjis(0x2160), 0x8180);
}

TEST(kanji_code, every_row_and_cell_goes_and_comes_back)
{
    // Goes through 94 rows of 94 cells, 8836 codes. The assertions in the body are of the ASSERT
    // kind, so a broken formula stops at the first bad code instead of reporting thousands.
    for (unsigned row = 0x21; row <= 0x7E; ++row) {
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            auto jis = static_cast<uint16_t>(row << 8 | cell);
            uint16_t sjis = jis_to_sjis(jis);
            SCOPED_TRACE(testing::Message() << std::hex << "jis " << jis << " sjis " << sjis);
            ASSERT_EQ(sjis_to_jis(sjis), jis);
            auto first = static_cast<unsigned char>(sjis >> 8);
            auto second = static_cast<unsigned char>(sjis);
            ASSERT_TRUE(has_class(first, cc_sjis_lead));
            ASSERT_TRUE(has_class(second, cc_sjis_trail));
            // Rows 0x21..0x5E use first bytes 0x81..0x9F, the rest 0xE0..0xEF;
            // odd rows second bytes up to 0x9E, even rows from 0x9F.
            ASSERT_EQ(first <= 0x9F, row <= 0x5E);
            ASSERT_LE(first, 0xEF);
            ASSERT_EQ(second >= 0x9F, row % 2 == 0);
        }
    }
}

// The sjis and euc answers are independent: one text may fit both, one or neither. When one fits,
// it is the verdict. When both fit, the line ends settle a draw, but 8F 41 goes to Shift-JIS in
// spite of its kc_euc line ends, because 8F alone is no character in EUC.
struct check_row {
    const char* what;
    // A std::string rather than a pointer, so that a row can hold a zero byte. Such a row must
    // give its length, since a plain literal would be cut at the first zero.
    std::string text;
    kanji_code sjis;  // check_sjis
    kanji_code euc;   // check_euc
    kanji_code crlf;  // check_crlf
    kanji_code verdict;  // judge_code
};

// The single checks end at the first zero byte, as their texts do.
const check_row checked[] = {
    {"empty text", "", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"ASCII with CR LF", "abc\r\n", kc_sjis, kc_euc, kc_sjis, kc_sjis},
    {"ASCII with LF", "abc\n", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"lone CR is no CR LF", "a\rb\n", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"Shift-JIS hiragana", "\x82\xA0", kc_sjis, kc_none, kc_euc, kc_sjis},
    {"EUC hiragana fits both", "\xA4\xA2", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"EUC hiragana with CR LF, a draw", "\xA4\xA2\r\n", kc_sjis, kc_euc, kc_sjis, kc_sjis},
    {"a lead byte cut by the end", "\x82\xA0\x82", kc_sjis, kc_none, kc_euc, kc_sjis},
    {"single shift fits both", "\x8E\xB1", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"7F is no trail byte", "\x81\x7F", kc_none, kc_none, kc_euc, kc_none},
    {"80 is a trail byte", "\x81\x80", kc_sjis, kc_none, kc_euc, kc_sjis},
    {"A0 is an EUC byte", "\xA0\xA0", kc_sjis, kc_euc, kc_euc, kc_euc},
    {"FD and FE alone are no Shift-JIS", "\xFD\xFE", kc_none, kc_euc, kc_euc, kc_euc},
    {"E0 pairs with FD in neither", "\xE0\xFD", kc_none, kc_euc, kc_euc, kc_euc},
    {"8F is a single byte to EUC", "\x8F\x41", kc_sjis, kc_euc, kc_euc, kc_sjis},
    {"single shift before non-kana", "\x8E\xE0", kc_sjis, kc_none, kc_euc, kc_sjis},
    {"EUC lead before ASCII", "\xB0\x41", kc_sjis, kc_none, kc_euc, kc_sjis},
    {"a C1 control is no EUC", "\x83\x41", kc_sjis, kc_none, kc_euc, kc_sjis},
    {"nothing after a zero byte", std::string("a\0\x82", 3), kc_sjis, kc_euc, kc_euc, kc_euc},
    {"CR LF after a zero byte", std::string("a\0\r\n", 4), kc_sjis, kc_euc, kc_euc, kc_euc},
};

// Points into the string's own buffer, so the string must outlive the pointer. c_str() puts a zero
// after the last byte, and the checks that take no length need it to find the end.
const unsigned char* bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.c_str());
}

TEST(kanji_code, single_checks)
{
    for (const check_row& row : checked) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(check_sjis(bytes(row.text)), row.sjis);
        EXPECT_EQ(check_euc(bytes(row.text)), row.euc);
        EXPECT_EQ(check_crlf(bytes(row.text)), row.crlf);
        EXPECT_EQ(judge_code(bytes(row.text)), row.verdict);
    }
}

struct utf8_row {
    const char* what;
    std::string text;
    kanji_code utf8;  // check_utf8
};

// A byte order mark decides by itself, even with malformed bytes behind it. Its literal is split
// before "abc" because a hex escape would swallow those letters as further digits. The row of
// edges holds U+0080, U+07FF, U+0800, U+FFFF and U+10FFFF, the limits of the lengths; C0 AF would
// be a two-byte spelling of the slash.
const utf8_row utf8_checked[] = {
    {"byte order mark alone", "\xEF\xBB\xBF", kc_utf8},
    {"byte order mark before ASCII", "\xEF\xBB\xBF" "abc\r\n", kc_utf8},
    {"byte order mark before malformed bytes", "\xEF\xBB\xBF\x82\xA0", kc_utf8},
    {"hiragana", "\xE3\x81\x82\n", kc_utf8},
    {"two bytes", "\xC2\xA5", kc_utf8},
    {"four bytes", "a\xF0\x9F\x98\x80", kc_utf8},
    {"the edges", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", kc_utf8},
    {"cut by the end after two bytes", "a\xE3\x81", kc_utf8},
    {"cut by the end after the lead byte", "a\xE3", kc_utf8},
    {"pure ASCII is no UTF-8", "abc\n", kc_none},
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

TEST(kanji_code, check_of_utf8)
{
    for (const utf8_row& row : utf8_checked) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(check_utf8(bytes(row.text)), row.utf8);
        // A row that is no UTF-8 may still be Shift-JIS, EUC or nothing, so judge_code is asked
        // just where the answer must be UTF-8.
        if (row.utf8 == kc_utf8) {
            EXPECT_EQ(judge_code(bytes(row.text)), kc_utf8);
        }
    }
}

struct jis_row {
    const char* what;
    std::string text;
    kanji_code jis;  // check_jis
};

// A sequence counts when it leads into kanji or half-width katakana: ESC $ B, ESC $ @, ESC $ ( D
// or ESC ( I. A return to ASCII or JIS Roman, or a bare SO, proves nothing, and a high byte
// anywhere in the text overrules the sequences.
const jis_row jis_checked[] = {
    {"JIS X 0208", "\x1B$B$\"\x1B(B\r\n", kc_jis},
    {"the old JIS X 0208 sequence", "a\x1B$@$\"", kc_jis},
    {"half-width katakana", "\x1B(I1", kc_jis},
    {"JIS X 0212", "\x1B$(D0!", kc_jis},
    {"back to ASCII alone is not enough", "a\x1B(Bb\n", kc_none},
    {"nor JIS Roman", "a\x1B(Jb\n", kc_none},
    {"nor SO", "a\x0E\x31\x0F\n", kc_none},
    {"a byte from 0x80 up rules JIS out", "\x1B$B$\"\x1B(B\xA4\xA2", kc_none},
    {"a cut sequence is none", "a\x1B$", kc_none},
};

TEST(kanji_code, check_of_jis)
{
    for (const jis_row& row : jis_checked) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(check_jis(bytes(row.text)), row.jis);
        // These texts are made of 7-bit bytes, which the Shift-JIS and EUC checks accept as well.
        // The verdict therefore shows that JIS goes ahead of those two.
        if (row.jis == kc_jis) {
            EXPECT_EQ(judge_code(bytes(row.text)), kc_jis);
        }
    }
}

// One piece of input as a reader would get it, with what is known about the input around it. The
// flags matter: "abc\x82" waits with one byte held while more is to come, but at the end of the
// input it is judged Shift-JIS at once.
struct fill_row {
    const char* what;
    std::string text;
    bool more;         // input follows the fill
    bool crlf_before;  // a CR LF came before it
    kanji_code code;   // the verdict, when it does not wait
    // Set when the fill showed nothing but ASCII, apart from a character or switching sequence cut
    // by its end.
    bool waits;
    // Bytes at the end that belong to the next fill. For "abc\xE3\x81" that is 2: the letters are
    // done with, and E3 81 must be seen again together with what follows. A fill that gets its
    // verdict holds back nothing.
    size_t held;
};

// A fill is judged whole, zero bytes included; a character cut by its end
// never fails it.
const fill_row fills[] = {
    {"a lead byte last, more to come", "\x82\xA0\x82", true, false, kc_sjis, false, 0},
    {"a lead byte last of the input", "\x82\xA0\x82", false, false, kc_sjis, false, 0},
    {"an EUC lead byte last, a draw", "\xA4\xA2\xA4", false, false, kc_euc, false, 0},
    {"a lead before a zero fits neither", std::string("\x82\0A", 3), false, false, kc_none, false, 0},
    {"a zero byte is judged past", std::string("a\0\x82\xA0\r\n", 6), false, false, kc_sjis, false, 0},
    {"complete text", "\x82\xA0\n", true, false, kc_sjis, false, 0},
    // Nothing but ASCII: the verdict waits, and a character or a switching
    // sequence cut by the end goes to the next fill.
    {"ASCII waits", "abc\r\n", true, false, kc_none, true, 0},
    {"ASCII to the end waits", "abc\n", false, false, kc_none, true, 0},
    {"a cut Shift-JIS lead", "abc\x82", true, false, kc_none, true, 1},
    {"a cut UTF-8 sequence", "abc\xE3\x81", true, false, kc_none, true, 2},
    {"a cut three-byte EUC", "abc\x8F\xA1", true, false, kc_none, true, 2},
    {"a cut four-byte UTF-8", "abc\xF0\x9F\x98", true, false, kc_none, true, 3},
    {"a whole pair does not wait", "abc\x82\xA0", true, false, kc_sjis, false, 0},
    {"a cut character at the input's end", "abc\x82", false, false, kc_sjis, false, 0},
    {"a byte that begins nothing", "abc\x80", true, false, kc_sjis, false, 0},
    {"a cut switching sequence", "abc\x1B$", true, false, kc_none, true, 2},
    {"a cut ESC $ (", "abc\x1B$(", true, false, kc_none, true, 3},
    {"an ESC that switches nothing", "abc\x1B(B", true, false, kc_none, true, 0},
    {"a whole switching sequence", "abc\x1B$B", true, false, kc_jis, false, 0},
    // Shift-JIS with LF: kana alone no longer fits EUC.
    {"katakana and ASCII with LF", "\x83\x41\x83\x43,a\n", true, false, kc_sjis, false, 0},
    {"a lone FD is no Shift-JIS", "\xBB\xFE\xB7\xD7\r\n", true, false, kc_euc, false, 0},
    // Both fit: the reading with fewer units that are no character wins.
    {"EUC hiragana with a user-defined pair in Shift-JIS",
     "\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF\xA1\xA2\xC0\xA4\xB3\xA6\r\n", true, false,
     kc_euc, false, 0},
    {"a draw goes by the line ends", "\xA4\xA2\n", true, false, kc_euc, false, 0},
    {"a CR LF before counts in a draw", "\xA4\xA2\n", true, true, kc_sjis, false, 0},
};

// The long EUC row shows that counting units comes before line ends. Its 16 bytes are eight EUC
// pairs, but in Shift-JIS F3 A4 is a user-defined pair, no character. So EUC wins although the CR
// LF would have turned a draw to Shift-JIS.
TEST(kanji_code, judgement_of_a_fill)
{
    for (const fill_row& row : fills) {
        SCOPED_TRACE(row.what);
        // The size goes along because a zero byte does not end a fill. For "a\0\x82\xA0\r\n" the
        // pair behind the zero decides.
        fill_verdict v = judge_fill(bytes(row.text), row.text.size(), row.more, row.crlf_before);
        EXPECT_EQ(v.waits, row.waits);
        // While the verdict waits, the code has no meaning; the rows carry kc_none there just to
        // fill the field.
        if (!row.waits) {
            EXPECT_EQ(v.code, row.code);
        }
        EXPECT_EQ(v.held, row.held);
    }
}

TEST(kanji_code, a_text_of_ascii_is_judged_by_its_line_ends)
{
    const std::string crlf = "abc\r\n";
    const std::string lf = "abc\n";
    // A whole text has no next fill to wait for. With nothing but ASCII in it both codes fit
    // equally, and the line ends must settle it.
    EXPECT_EQ(judge_text(bytes(crlf), crlf.size()), kc_sjis);
    EXPECT_EQ(judge_text(bytes(lf), lf.size()), kc_euc);
}

// The checks rule by rule, a byte at a time: the reference for the blocks
// that take 32 bytes at once.
bool plain_sjis(const std::string& t)
{
    // The header has no step, because a unit is one or two bytes long and the body moves on by
    // that length.
    for (size_t i = 0; i < t.size();) {
        auto b = static_cast<unsigned char>(t[i]);
        if (has_class(b, cc_sjis_lead)) {
            // A first byte at the very end is cut, not wrong, so the text still fits.
            if (i + 1 == t.size())
                return true;
            if (!has_class(static_cast<unsigned char>(t[i + 1]), cc_sjis_trail))
                return false;
            // Below, FD and FE are refused as units of their own. Other bytes that are no first
            // byte pass as one unit.
            i += 2;
        } else if (b == 0xFD || b == 0xFE) {
            return false;
        } else {
            ++i;
        }
    }
    return true;
}

bool plain_euc(const std::string& t)
{
    auto at = [&](size_t k) { return static_cast<unsigned char>(t[k]); };
    for (size_t i = 0; i < t.size();) {
        unsigned char b = at(i);
        // The single shift 8E takes one katakana byte instead of an ordinary second byte: 8E B1
        // fits and 8E E0 does not.
        if (b == 0x8E || has_class(b, cc_euc_lead)) {
            if (i + 1 == t.size())
                return true;
            if (!has_class(at(i + 1), b == 0x8E ? cc_kana : cc_euc_trail))
                return false;
            // The C1 range is refused below, except 8F, which passes as a unit of one byte. The
            // two bytes after it are then read as an ordinary pair, so 8F B0 A1 needs no branch of
            // its own, and 8F 41 fits too.
            i += 2;
        } else if (b >= 0x80 && b <= 0x9F && b != 0x8F) {
            return false;
        } else {
            ++i;
        }
    }
    return true;
}

bool plain_utf8(const std::string& t)
{
    // Becomes true at the first whole sequence of more than one byte. Without one the text is
    // plain ASCII, which does not count as UTF-8.
    bool wide = false;
    for (size_t i = 0; i < t.size();) {
        auto b = static_cast<unsigned char>(t[i]);
        unsigned n = utf8_length(b);
        // Zero marks a byte that can begin no sequence. Going on with it would leave i where it is
        // and loop for ever.
        if (n == 0)
            return false;
        for (unsigned k = 1; k < n; ++k) {
            // A sequence cut by the end is enough for UTF-8 even when ASCII alone came before it,
            // so this returns without looking at wide.
            if (i + k == t.size())
                return true;
            auto c = static_cast<unsigned char>(t[i + k]);
            // The second byte has a narrower range after some lead bytes, which keeps out overlong
            // forms (E0 80), surrogates (ED A0) and values above U+10FFFF (F4 90). Later bytes
            // need just their top bits to be 10.
            if (k == 1 ? !utf8_second_fits(b, c) : (c & 0xC0) != 0x80)
                return false;
        }
        wide |= n > 1;
        i += n;
    }
    return wide;
}

TEST(kanji_code, checks_in_blocks_agree_with_plain_checks)
{
    // Long texts of the units of each code, now and then a unit that breaks them.
    const std::vector<std::vector<std::string>> codes = {
        {"a", "\r\n", "\x82\xA0", "\x88\x9F", "\xE0\x40", "\xFC\xFC", "\xB1"},
        {"a", "\r\n", "\xA4\xA2", "\xB0\xA1", "\xFE\xFE", "\x8E\xB1", "\x8F\xB0\xA1"},
        {"a", "\r\n", "\xE3\x81\x82", "\xE4\xB8\x80", "\xEF\xBD\xB1", "\xC2\xA5",
         "\xF1\x80\x80\x80", "\xE3\x81\x82", "\xE4\xB8\x80", "\xF0\x9F\x98\x80",
         "\xE0\xA0\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF"}};
    // A breaker need not break the text: 83 followed by "a" is a good Shift-JIS pair. The test
    // asks for agreement, not for failure. New units or breakers must hold no zero byte, where the
    // checks would stop and the plain ones go on, and must not put a byte order mark first, which
    // plain_utf8 does not treat specially.
    const std::vector<std::string> breakers = {"\x80", "\x83", "\xFD", "\xFF", "\x7F",
                                               "\xED\xA0\x80", "\x82\x0A", "\xE3\x81", "\x8E\x41",
                                               "\xB0\x41", "\xC0\xAF", "\xF5\x80"};
    std::mt19937 random(3);
    for (int round = 0; round < 6000; ++round) {
        // The code repeats every three rounds and the breaking every two, so each of the six
        // combinations gets 1000 rounds.
        const std::vector<std::string>& units = codes[static_cast<size_t>(round) % 3];
        std::string text;
        // From 20 to 139 units of one to four bytes, so that units and breakers fall across the
        // borders of 32-byte blocks at changing places.
        size_t n = 20 + random() % 120;
        bool broken = round % 2 == 0;
        // In a broken round about one unit in 40 is a breaker. Nine in ten of the others come from
        // the first five of the list, which keeps the rarer ones further on from crowding them
        // out.
        for (size_t i = 0; i < n; ++i)
            text += broken && random() % 40 == 0 ? breakers[random() % breakers.size()]
                    : random() % 10 != 0           ? units[random() % 5]
                                                   : units[random() % units.size()];
        SCOPED_TRACE(testing::PrintToString(text));
        // The three checks run on each text, whichever code it was built from, and just fit or no
        // fit is compared.
        ASSERT_EQ(check_sjis(bytes(text)) == kc_sjis, plain_sjis(text));
        ASSERT_EQ(check_euc(bytes(text)) == kc_euc, plain_euc(text));
        ASSERT_EQ(check_utf8(bytes(text)) == kc_utf8, plain_utf8(text));
    }
}

struct name_row {
    const char* word;
    bool known;
    kanji_code code;
};

// Spelling is loose in case, hyphens and underscores but not in length: "eu" and "eucx" are both
// unknown. "none" is a known name, so kc_none as a result does not mean failure; the return value
// tells that.
const name_row names[] = {
    {"utf8", true, kc_utf8},      {"UTF-8", true, kc_utf8},       {"utf_8", true, kc_utf8},
    {"euc", true, kc_euc},        {"EUC-JP", true, kc_euc},       {"eucJP-ms", true, kc_euc},
    {"sjis", true, kc_sjis},      {"Shift_JIS", true, kc_sjis},   {"SHIFTJIS", true, kc_sjis},
    {"cp932", true, kc_sjis},     {"Windows-31J", true, kc_sjis}, {"MS_Kanji", true, kc_sjis},
    {"jis", true, kc_jis},        {"ISO-2022-JP", true, kc_jis},  {"iso2022jp", true, kc_jis},
    {"none", true, kc_none},      {"utf16", false, kc_none},      {"", false, kc_none},
    {"eu", false, kc_none},       {"eucx", false, kc_none},       {"iso-2022-jp-2", false, kc_none},
};

TEST(kanji_code, code_names)
{
    for (const name_row& row : names) {
        SCOPED_TRACE(row.word);
        // Starts as something other than kc_none, so the row for "none" passes only if code_named
        // stores its answer. After an unknown word the test asks nothing of it.
        kanji_code code = kc_euc;
        EXPECT_EQ(code_named(row.word, &code), row.known);
        if (row.known) {
            EXPECT_EQ(code, row.code);
        }
    }
}

} // namespace
