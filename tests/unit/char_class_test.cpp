#include "support/char_class.h"
#include "support/euc.h"
#include "support/sjis.h"

#include <cctype>

#include <gtest/gtest.h>

namespace {

// Each byte's classes by the C library's ASCII classes (in the C locale)
// and the code sets' own byte rules, with the table's quirks by name:
// '_' is a letter of both cases and no punctuation, the space and FF are
// punctuation, NUL is a line end, and A0 is katakana and an EUC byte.
uint16_t expected_class(unsigned b)
{
    uint16_t c = 0;
    if (b < 0x80) {
        int i = static_cast<int>(b);
        c |= std::iscntrl(i) ? cc_control : 0;
        c |= (std::ispunct(i) && b != '_') || b == ' ' ? cc_punct : 0;
        c |= std::isspace(i) ? cc_space : 0;
        c |= b == 0 || b == '\n' || b == '\r' ? cc_line_end : 0;
        c |= std::isdigit(i) ? cc_digit : 0;
        c |= std::isxdigit(i) ? cc_hex_digit : 0;
        c |= std::isupper(i) || b == '_' ? cc_upper : 0;
        c |= std::islower(i) || b == '_' ? cc_lower : 0;
    }
    c |= b == 0xFF ? cc_punct : 0;
    c |= b == 0xA0 || is_kana_byte(b) ? cc_kana : 0;
    c |= is_sjis_lead(b) ? cc_sjis_lead : 0;
    c |= is_sjis_trail(b) ? cc_sjis_trail : 0;
    c |= b == 0xA0 || is_euc_byte(b) ? cc_euc_lead | cc_euc_trail : 0;
    return c;
}

TEST(char_class, every_byte_has_exactly_its_classes)
{
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(char_class[b], expected_class(b)) << "byte " << std::hex << b;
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
