/*
 * Checks the character class table and fold_upper over all 256 byte values. The expected classes
 * come from the ranges listed here, which are combined for each byte and compared with the table
 * entry as a whole. Further tests pin single surprising entries and the numeric values of some
 * class bits, which the range test cannot notice because it uses the same constants.
 */
#include "support/char_class.h"

#include <gtest/gtest.h>

namespace {

// Gives one class bit to the bytes first to last, both included. A class with gaps has several
// entries, as cc_space has for 0x09 to 0x0D and for 0x20.
struct class_range {
    uint16_t bit;
    unsigned first;
    unsigned last;
};

// Each class by its own ranges, independent of the table's runs.
const class_range ranges[] = {
    {cc_control, 0x00, 0x1F}, {cc_control, 0x7F, 0x7F},
    // The underscore is a letter of both cases here, not punctuation.
    {cc_punct, 0x20, 0x2F}, {cc_punct, 0x3A, 0x40}, {cc_punct, 0x5B, 0x5E}, {cc_punct, 0x60, 0x60},
    {cc_punct, 0x7B, 0x7E}, {cc_punct, 0xFF, 0xFF},
    {cc_space, 0x09, 0x0D}, {cc_space, 0x20, 0x20},
    {cc_line_end, 0x00, 0x00}, {cc_line_end, 0x0A, 0x0A}, {cc_line_end, 0x0D, 0x0D},
    {cc_digit, 0x30, 0x39},
    {cc_hex_digit, 0x30, 0x39}, {cc_hex_digit, 0x41, 0x46}, {cc_hex_digit, 0x61, 0x66},
    {cc_upper, 0x41, 0x5A}, {cc_upper, 0x5F, 0x5F},
    {cc_lower, 0x61, 0x7A}, {cc_lower, 0x5F, 0x5F},
    {cc_kana, 0xA0, 0xDF},
    {cc_sjis_trail, 0x40, 0x7E}, {cc_sjis_trail, 0x80, 0xFC},
    {cc_sjis_lead, 0x81, 0x9F}, {cc_sjis_lead, 0xE0, 0xFC},
    {cc_euc_trail, 0xA0, 0xFE},
    {cc_euc_lead, 0xA0, 0xFE},
};

TEST(char_class, every_byte_has_exactly_its_classes)
{
    for (unsigned b = 0; b < 256; ++b) {
        uint16_t want = 0;
        for (const class_range& r : ranges)
            if (r.first <= b && b <= r.last)
                want |= r.bit;
        // Equality of the whole mask also catches a class that a byte should not have.
        EXPECT_EQ(char_class[b], want) << "byte " << std::hex << b;
    }
}

TEST(char_class, quirks_stay)
{
    EXPECT_TRUE(has_class(' ', cc_punct));
    EXPECT_TRUE(has_class(0, cc_line_end));
    EXPECT_TRUE(has_class(0xFF, cc_punct));
    EXPECT_TRUE(has_class('_', cc_upper) && has_class('_', cc_lower));
    EXPECT_TRUE(has_class(0xA0, cc_kana | cc_euc_lead));
    // 0x7F is the gap between the two trail ranges, 0x40 to 0x7E and 0x80 to 0xFC.
    EXPECT_FALSE(has_class(0x7F, cc_sjis_trail));
    EXPECT_TRUE(has_class(0x80, cc_sjis_trail));
    EXPECT_FALSE(has_class(0xFD, cc_sjis_lead | cc_sjis_trail));
    // Three bits for the three ranges that hold 0x0A: control, space and line end. 0xE0 below has
    // four, the lead and trail classes of both encodings.
    EXPECT_EQ(char_class[0x0A], 0x000D);
    EXPECT_EQ(char_class[0xE0], 0xF000);
}

TEST(char_class, fold_upper_changes_letters_only)
{
    EXPECT_EQ(fold_upper('a'), 'A');
    EXPECT_EQ(fold_upper('z'), 'Z');
    // '@', '[', '`' and '{' are the direct neighbours of the two letter ranges, where a bound off
    // by one would show.
    for (unsigned char c : {'A', '_', '[', '{', '0', '`', '@'})
        EXPECT_EQ(fold_upper(c), c);
    EXPECT_EQ(fold_upper(0x82), 0x82);
    EXPECT_EQ(fold_upper(0xE0), 0xE0);
    int changed = 0;
    for (unsigned b = 0; b < 256; ++b)
        changed += fold_upper(static_cast<unsigned char>(b)) != b;
    // One change for each letter 'a' to 'z', so no byte outside the samples above is altered
    // unnoticed.
    EXPECT_EQ(changed, 26);
}

} // namespace
