/*
 * Checks the tables that turn Shift-JIS and EUC codes into Unicode, the forms a character is
 * written in, and the ranges of wide characters. Hand-picked rows first try both sides of the
 * borders between filled and empty areas; sweeps over whole ranges then count the filled cells and
 * read the written forms back. Zero stands for "no character" when reading and "no form" when
 * writing. The small helpers bring the different lookups to one signature, so that one loop can
 * run the reading tables.
 */
#include "support/kanji_code.h"
#include "support/kanji_table.h"
#include "support/sjis.h"

#include <gtest/gtest.h>

#include <set>

namespace {

uint16_t sjis_reads(unsigned lead, unsigned trail)
{
    return sjis_pair_ucs(lead, trail);
}

// An EUC pair reads as its Shift-JIS twin.
uint16_t euc_reads(unsigned b1, unsigned b2)
{
    // Clearing the high bits gives the row-cell code, which jis_to_sjis turns into the twin. AD B5
    // becomes 0x2D35, then 0x8754, and reads as U+2160.
    uint16_t twin = jis_to_sjis(static_cast<uint16_t>((b1 & 0x7F) << 8 | (b2 & 0x7F)));
    return sjis_reads(twin >> 8, twin & 0xFF);
}

uint16_t euc3_reads(unsigned b2, unsigned b3)
{
    // The table is laid out as rows of 94 cells. A2 AF is row 1, cell 14, so index 94 + 14 = 108.
    // Both bytes must lie in A1 to FE; a smaller one would wrap around in unsigned arithmetic and
    // point outside the table.
    return euc3_to_ucs[(b2 - 0xA1) * 94 + b3 - 0xA1];
}

struct read_row {
    const char* what;
    unsigned first;
    unsigned second;
    uint16_t ucs;
};

// The size n is deduced from the array, so a table can grow without a count to keep in step. It
// takes a real array, not a pointer to rows.
template <size_t n>
void expect_reads(const read_row (&rows)[n], uint16_t (*reads)(unsigned, unsigned))
{
    for (const read_row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(reads(row.first, row.second), row.ucs);
    }
}

// Most borders come as two rows, the last filled cell and the empty one after it. The user-defined
// area is plain counting: ten first bytes of 188 cells are 1880 characters, from U+E000 to U+E757.
constexpr read_row sjis_rows[] = {
    {"first cell of row 1", 0x81, 0x40, 0x3000},
    {"7F is no trail byte", 0x81, 0x7F, 0},
    {"horizontal bar", 0x81, 0x5C, 0x2015},
    {"the code page's wave dash", 0x81, 0x60, 0xFF5E},
    {"last cell of row 8", 0x84, 0xBE, 0x2542},
    {"after row 8", 0x84, 0xBF, 0},
    {"rows 9-12 hold nothing", 0x85, 0x40, 0},
    {"before NEC row 13", 0x86, 0xFC, 0},
    {"first of NEC row 13", 0x87, 0x40, 0x2460},
    {"last of NEC row 13", 0x87, 0x9C, 0x222A},
    {"after NEC row 13", 0x87, 0x9D, 0},
    {"before the kanji", 0x88, 0x9E, 0},
    {"first kanji of level 1", 0x88, 0x9F, 0x4E9C},
    {"last cell before E0", 0x9F, 0xFC, 0x6ECC},
    {"first cell of E0", 0xE0, 0x40, 0x6F3E},
    {"last kanji of level 2", 0xEA, 0xA4, 0x7199},
    {"after level 2", 0xEA, 0xA5, 0},
    {"before the NEC-selected rows", 0xEC, 0xFC, 0},
    {"first NEC-selected", 0xED, 0x40, 0x7E8A},
    {"last NEC-selected", 0xEE, 0xFC, 0xFF02},
    {"after the NEC-selected rows", 0xEF, 0x40, 0},
    {"before the user-defined area", 0xEF, 0xFC, 0},
    {"first user-defined", 0xF0, 0x40, 0xE000},
    {"last user-defined", 0xF9, 0xFC, 0xE757},
    {"first IBM extension", 0xFA, 0x40, 0x2170},
    {"IBM roman numeral one, also in NEC row 13", 0xFA, 0x4A, 0x2160},
    {"IBM kanji also in JIS X 0212", 0xFA, 0x8D, 0x5393},
    {"IBM kanji in no JIS set", 0xFB, 0xFC, 0x9AD9},
    {"last IBM extension", 0xFC, 0x4B, 0x9ED1},
    {"after the IBM extensions", 0xFC, 0x4C, 0},
    {"FD is no trail byte", 0x81, 0xFD, 0},
    {"FF is no trail byte", 0xFC, 0xFF, 0},
};

TEST(kanji_table, shift_jis_pairs_read)
{
    expect_reads(sjis_rows, sjis_reads);
}

// A row number is the first byte less 0xA0. Rows 89 to 92 land on first bytes ED and EE, and row
// 94 ends within EF. First bytes from F0 up, with the user-defined area and the IBM extensions,
// are therefore out of reach for an EUC pair.
constexpr read_row euc_rows[] = {
    {"first cell of row 1", 0xA1, 0xA1, 0x3000},
    {"last cell of row 8", 0xA8, 0xC0, 0x2542},
    {"after row 8", 0xA8, 0xC1, 0},
    {"first of NEC row 13", 0xAD, 0xA1, 0x2460},
    {"NEC roman numeral one", 0xAD, 0xB5, 0x2160},
    {"after NEC row 13", 0xAD, 0xFE, 0},
    {"last kanji of level 2", 0xF4, 0xA6, 0x7199},
    {"after level 2", 0xF4, 0xA7, 0},
    {"row 85 holds nothing", 0xF5, 0xA1, 0},
    {"row 88 holds nothing", 0xF8, 0xFE, 0},
    {"row 89 is the twin of ED40", 0xF9, 0xA1, 0x7E8A},
    {"row 92 ends at the twin of EEFC", 0xFC, 0xFE, 0xFF02},
    {"row 93 holds nothing", 0xFD, 0xA1, 0},
    {"row 94 holds nothing", 0xFE, 0xFE, 0},
};

TEST(kanji_table, euc_pairs_read_as_their_shift_jis_twins)
{
    expect_reads(euc_rows, euc_reads);
}

// The bytes here are the second and third of a sequence; the leading 8F is left out, as it is the
// same for all of them.
constexpr read_row euc3_rows[] = {
    {"row 1 holds nothing", 0xA1, 0xA1, 0},
    {"before the first JIS X 0212 cell", 0xA2, 0xAE, 0},
    {"first JIS X 0212 cell", 0xA2, 0xAF, 0x02D8},
    {"JIS X 0212 tilde, read as the fullwidth one", 0xA2, 0xB7, 0xFF5E},
    {"JIS X 0212 broken bar, read as the fullwidth one", 0xA2, 0xC3, 0xFFE4},
    {"JIS X 0212 kanji also an IBM extension", 0xB4, 0xC7, 0x5393},
    {"last JIS X 0212 cell", 0xED, 0xE3, 0x9FA5},
    {"after JIS X 0212", 0xED, 0xE4, 0},
    {"before the IBM extensions", 0xF3, 0xF2, 0},
    {"first IBM extension", 0xF3, 0xF3, 0x2170},
    {"IBM kanji in no JIS set", 0xF4, 0xFB, 0x9AD9},
    {"last IBM extension", 0xF4, 0xFE, 0x9ED1},
    {"row 85 holds nothing", 0xF5, 0xA1, 0},
    {"row 94 holds nothing", 0xFE, 0xFE, 0},
};

TEST(kanji_table, euc_three_byte_sequences_read)
{
    expect_reads(euc3_rows, euc3_reads);
}

// What a character is written as in the two codes, with zero where a code has no place for it. The
// number of bytes is not stored and has to be told from the value.
struct form_row {
    const char* what;
    uint32_t ucs;
    uint16_t sjis;
    // Four shapes share this field. Up to 0xFF it is one byte, 0x8Exx is a half-width katakana,
    // and from 0xA1A1 up it is a pair. Anything else is a sequence of three bytes without its 8F
    // and with the high bit of the second byte cleared: 0x22C3 stands for 8F A2 C3.
    uint16_t euc;
};

// Several rows fix which cell wins when a character has more than one. U+2160 can be read from
// 0x8754 and 0xFA4A and is written as the former; U+7E8A can be read from 0xED40 but is written as
// 0xFA5C.
constexpr form_row form_rows[] = {
    {"C1 control: one byte in EUC only", 0x0080, 0, 0x80},
    {"last C1 control", 0x009F, 0, 0x9F},
    {"no-break space", 0x00A0, 0, 0},
    {"cent sign takes the fullwidth cent's cell", 0x00A2, 0x8191, 0xA1F1},
    {"yen sign as 5C", 0x00A5, 0x5C, 0x5C},
    {"broken bar: JIS X 0212 in EUC, nothing in Shift-JIS", 0x00A6, 0, 0x22C3},
    {"fullwidth broken bar", 0xFFE4, 0xFA55, 0x22C3},
    {"overline as 7E", 0x203E, 0x7E, 0x7E},
    {"em dash takes the horizontal bar's cell", 0x2014, 0x815C, 0xA1BD},
    {"horizontal bar", 0x2015, 0x815C, 0xA1BD},
    {"JIS wave dash", 0x301C, 0x8160, 0xA1C1},
    {"the code page's wave dash", 0xFF5E, 0x8160, 0xA1C1},
    {"JIS X 0208 before NEC row 13", 0x2252, 0x81E0, 0xA2E2},
    {"NEC row 13 before the IBM extensions", 0x2160, 0x8754, 0xADB5},
    {"IBM extension, never the NEC-selected EEEF", 0x2170, 0xFA40, 0x73F3},
    {"IBM kanji: JIS X 0212 in EUC", 0x5393, 0xFA8D, 0x34C7},
    {"IBM kanji: EUC rows 83-84", 0x9AD9, 0xFBFC, 0x74FB},
    {"first NEC-selected kanji, written as IBM", 0x7E8A, 0xFA5C, 0x54E3},
    {"ideographic space", 0x3000, 0x8140, 0xA1A1},
    {"before the half-width katakana", 0xFF60, 0, 0},
    {"first half-width katakana", 0xFF61, 0xA1, 0x8EA1},
    {"last half-width katakana", 0xFF9F, 0xDF, 0x8EDF},
    {"after the half-width katakana", 0xFFA0, 0, 0},
    {"last surrogate", 0xDFFF, 0, 0},
    {"first user-defined: no place in EUC", 0xE000, 0xF040, 0},
    {"last user-defined", 0xE757, 0xF9FC, 0},
    {"after the user-defined", 0xE758, 0, 0},
    {"last of the BMP", 0xFFFF, 0, 0},
    {"beyond the BMP", 0x10000, 0, 0},
    {"emoji", 0x1F600, 0, 0},
};

TEST(kanji_table, forms_written)
{
    for (const form_row& row : form_rows) {
        SCOPED_TRACE(row.what);
        ucs_forms f = forms_of(row.ucs);
        EXPECT_EQ(f.sjis, row.sjis);
        EXPECT_EQ(f.euc, row.euc);
    }
}

// The character a written form reads as.
uint32_t sjis_form_reads(uint16_t form)
{
    if (form <= 0x7F)
        return form;
    // A single byte above ASCII is a character just in the katakana range: DF gives 0xFF61 + 0x3E
    // = U+FF9F.
    if (form <= 0xFF)
        return form >= 0xA1 && form <= 0xDF ? 0xFF61 + form - 0xA1 : 0;
    return sjis_reads(form >> 8, form & 0xFF);
}

uint32_t euc_form_reads(uint16_t form)
{
    if (form <= 0xFF)
        return form;
    // Must come before the last line, which would otherwise take 8EA1 for a sequence of three
    // bytes.
    if (form >> 8 == 0x8E)
        return 0xFF61 + (form & 0xFF) - 0xA1;
    if (form >= 0xA1A1)
        return euc_reads(form >> 8, form & 0xFF);
    // Puts back the high bit that the form leaves out, so 0x22C3 is looked up as A2 C3.
    return euc3_reads((form >> 8) | 0x80, form & 0xFF);
}

// ASCII is written as itself and never looked up.
ucs_forms written(uint32_t u)
{
    if (u <= 0x7F)
        return ucs_forms{static_cast<uint16_t>(u), static_cast<uint16_t>(u)};
    return forms_of(u);
}

TEST(kanji_table, only_the_accepted_forms_read_back_as_another_character)
{
    // Characters that borrow the cell of a near twin. U+2014 is written as 0x815C, which reads as
    // U+2015, and the yen sign as 5C, which reads as a backslash.
    const std::set<uint32_t> jis_forms = {0x00A2, 0x00A3, 0x00A5, 0x00AC, 0x2014,
                                          0x2016, 0x203E, 0x2212, 0x301C};
    std::set<uint32_t> sjis_other;
    std::set<uint32_t> euc_other;
    // The counter is wider than 16 bits on purpose; a uint16_t could never pass 0xFFFF and the
    // loop would not end.
    for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
        ucs_forms f = forms_of(u);
        // The second reading may differ, but it must be written the same way. For the yen sign:
        // form 5C, read as U+005C, written again as 5C. So the bytes stay stable after the first
        // conversion.
        if (f.sjis != 0 && sjis_form_reads(f.sjis) != u) {
            sjis_other.insert(u);
            // It reads as a character that is written the same way.
            EXPECT_EQ(written(sjis_form_reads(f.sjis)).sjis, f.sjis) << std::hex << u;
        }
        if (f.euc != 0 && euc_form_reads(f.euc) != u) {
            euc_other.insert(u);
            EXPECT_EQ(written(euc_form_reads(f.euc)).euc, f.euc) << std::hex << u;
        }
    }
    EXPECT_EQ(sjis_other, jis_forms);
    std::set<uint32_t> euc_expected = jis_forms;
    // The broken bar joins for EUC alone. It is written there as 0x22C3, which reads as the
    // fullwidth U+FFE4, while Shift-JIS has no form for it.
    euc_expected.insert(0x00A6);
    EXPECT_EQ(euc_other, euc_expected);
}

TEST(kanji_table, every_shift_jis_pair_read_is_written_back_unless_nec_selected)
{
    unsigned read = 0;
    unsigned nec_selected = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        // A0 to DF begin no pair; the half-width katakana lie there as single bytes.
        if (lead > 0x9F && lead < 0xE0)
            continue;
        // Runs up to FF, past the last valid second byte, so a value read from FD, FE or FF would
        // upset the count below.
        for (unsigned trail = sjis_trail_first; trail <= 0xFF; ++trail) {
            uint16_t u = sjis_reads(lead, trail);
            if (u == 0)
                continue;
            ++read;
            // Hides the helper function of the same name inside this loop.
            uint16_t written = forms_of(u).sjis;
            ASSERT_NE(written, 0) << std::hex << lead << trail;
            // A character read from ED or EE must still have a form, but in another place. ED40
            // reads as U+7E8A, whose form is FA5C.
            EXPECT_NE(written >> 8, 0xED);
            EXPECT_NE(written >> 8, 0xEE);
            if (lead == 0xED || lead == 0xEE)
                ++nec_selected;
        }
    }
    // JIS X 0208 6879, NEC row 13 83, NEC-selected 374, IBM 388, user-defined 1880.
    EXPECT_EQ(read, 9604u);
    EXPECT_EQ(nec_selected, 374u);
}

TEST(kanji_table, euc_three_byte_cells_count)
{
    unsigned jis_x_0212 = 0;
    unsigned ibm = 0;
    for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
        for (unsigned b3 = 0xA1; b3 <= 0xFE; ++b3) {
            if (euc3_reads(b2, b3) == 0)
                continue;
            // JIS X 0212 ends before row F3, so the second byte alone tells the two sets apart.
            if (b2 >= 0xF3)
                ++ibm;
            else
                ++jis_x_0212;
        }
    }
    EXPECT_EQ(jis_x_0212, 6067u);
    // Twelve cells from F3F3 to F3FE and the 94 of row F4 make 106, so the extensions have no gap.
    EXPECT_EQ(ibm, 106u);
}

struct wide_row {
    const char* what;
    uint32_t ucs;
    bool wide;
};

// A character is looked up by range, so the rows stand at the ends of ranges and just outside
// them. An unassigned code may still be wide, as U+9FFF is, and a value beyond Unicode must give
// false.
constexpr wide_row wide_rows[] = {
    {"NUL", 0x0000, false},
    {"before the first range", 0x10FF, false},
    {"first of the first range", 0x1100, true},
    {"last Hangul leading jamo", 0x115F, true},
    {"Hangul vowel jamo", 0x1160, false},
    {"unassigned, not ideographic", 0x0378, false},
    {"ideographic space", 0x3000, true},
    {"last of CJK symbols", 0x303E, true},
    {"ideographic half fill space", 0x303F, false},
    {"first of extension A", 0x3400, true},
    {"last of extension A", 0x4DBF, true},
    {"Yijing hexagram", 0x4DC0, false},
    {"unassigned in the ideograph block", 0x9FFF, true},
    {"fullwidth exclamation mark", 0xFF01, true},
    {"fullwidth right white parenthesis", 0xFF60, true},
    {"half-width katakana", 0xFF61, false},
    {"fullwidth cent sign", 0xFFE0, true},
    {"fullwidth won sign", 0xFFE6, true},
    {"half-width forms light vertical", 0xFFE8, false},
    {"emoji", 0x1F600, true},
    {"last of plane 2's range", 0x2FFFD, true},
    {"noncharacter of plane 2", 0x2FFFE, false},
    {"last of the last range", 0x3FFFD, true},
    {"after the last range", 0x3FFFE, false},
    {"last code point", 0x10FFFF, false},
    {"beyond Unicode", 0x110000, false},
};

TEST(kanji_table, wide_characters)
{
    for (const wide_row& row : wide_rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ucs_is_wide(row.ucs), row.wide);
    }
}

TEST(kanji_table, wide_ranges_are_sorted_apart_and_found_at_both_ends)
{
    // With an empty table the loop would check nothing and pass.
    ASSERT_GT(wide_range_count, 0u);
    for (size_t i = 0; i < wide_range_count; ++i) {
        const ucs_range& r = wide_ranges[i];
        SCOPED_TRACE(testing::Message() << std::hex << r.first << "-" << r.last);
        ASSERT_LE(r.first, r.last);
        if (i > 0) {
            // Ranges may not even touch. If one began right after another, the code after the
            // first would be wide and the last check of that round would fail.
            ASSERT_GT(r.first, wide_ranges[i - 1].last + 1);
        }
        EXPECT_TRUE(ucs_is_wide(r.first));
        EXPECT_TRUE(ucs_is_wide(r.last));
        // A range starting at zero has no code before it; the subtraction would wrap around to the
        // largest value.
        if (r.first > 0) {
            EXPECT_FALSE(ucs_is_wide(r.first - 1));
        }
        EXPECT_FALSE(ucs_is_wide(r.last + 1));
    }
}

} // namespace
