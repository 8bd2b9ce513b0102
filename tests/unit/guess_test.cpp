// jtconv -g's counts against plain loops: the units that are no character,
// with the blocks that take runs of pairs at once, and the kinds of line
// end, however the text is cut.
#include "convert/guess.h"
#include "convert/line_layout.h"
#include "support/euc.h"
#include "support/jis.h"
#include "support/sjis.h"
#include "support/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace convert;

namespace {

using bytes = std::string;

// Bytes of 0x80 and above must compare as positive values, which plain char does not promise. The
// pointer lasts only as long as the string, unchanged, so callers keep the text in a named
// variable.
const unsigned char* at(const bytes& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The units of the whole text that are no character, read one by one.
uint64_t plain_count(kanji_code code, const bytes& text)
{
    const unsigned char* p = at(text);
    const unsigned char* end = p + text.size();
    uint64_t n = 0;
    // Unlike the other codes, JIS needs to know which set the last escape chose, so the reading
    // state lives across the loop.
    jis_reading r{js_ascii, false};
    while (p < end) {
        if (code == kc_jis) {
            // A line end puts the reading back to ASCII, so an escape sequence has no effect past
            // its own line.
            if (*p == cr || *p == lf) {
                r = jis_reading{js_ascii, false};
                ++p;
                continue;
            }
            jis_unit u = read_jis(r, p, end);
            // Length 0 means that the rest is too short for a unit. An escape sequence cut short
            // counts once; otherwise each byte left counts.
            if (u.length == 0)
                return n + (*p == esc ? 1 : static_cast<uint64_t>(end - p));
            p += u.length;
            // An escape sequence only changes the state; it is neither a character nor an error.
            if (u.escape)
                continue;
            n += euc_form_ucs(u.code) == no_char;
            continue;
        }
        unit u = code == kc_sjis  ? read_sjis(p, end)
                 : code == kc_euc ? read_euc(p, end)
                                  : read_utf8(p, end);
        // What is cut by the end counts once in UTF-8 but byte by byte in the other codes: two
        // bytes left over add 1 in UTF-8 and 2 in EUC.
        if (u.length == 0)
            return n + (code == kc_utf8 ? 1 : static_cast<uint64_t>(end - p));
        n += u.ucs == no_char;
        p += u.length;
    }
    return n;
}

// The same through count_units, the text cut at the given places.
uint64_t counted(kanji_code code, const bytes& text, const std::vector<size_t>& cuts)
{
    // One unit_count serves all the pieces, so totals and any reading state must survive from call
    // to call.
    unit_count count{code};
    size_t from = 0;  // the first byte not yet counted
    bytes waiting;
    // One piece more than there are cuts: with 10 bytes and cuts 4 and 7 the pieces are 0-4, 4-7
    // and 7-10. Cuts must be in ascending order, since to - from is unsigned; equal ones just give
    // an empty piece.
    for (size_t i = 0; i <= cuts.size(); ++i) {
        size_t to = i < cuts.size() ? cuts[i] : text.size();
        bytes piece = waiting + text.substr(from, to - from);
        const unsigned char* cut = count_units(&count, at(piece), at(piece) + piece.size());
        // count_units returns where it stopped. The bytes from there on go in front of the next
        // piece, so a unit split by a cut is read whole.
        waiting = piece.substr(static_cast<size_t>(cut - at(piece)));
        from = to;
    }
    // Only here is it known that no more bytes follow, so what still waits is counted as a cut
    // unit.
    count_cut_unit(&count, at(waiting), at(waiting) + waiting.size());
    return count.malformed;
}

// Texts of the units real text is made of, and of those that break it.
bytes random_text(kanji_code code, std::mt19937& random, size_t units)
{
    static const char* const sjis_units[] = {
        "\x82\xA0", "\x82\xF1", "\x88\x9F", "\x98\x72", "\x98\x73", "\x89\x40", "\xEA\xA4",
        "\xEA\xA5", "\x81\x40", "\x81\xAD", "\x82\x4F", "\x82\x59", "\x83\x40", "\x83\x97",
        "\x85\x40", "\xF0\x40", "\xFA\x40", "\xB1", "\xDF", "a", "\r\n", "\n", "\x80", "\xA0",
        "\xFD", "\x82\x0A", "\x82\x7F", "\x82", "\x1A", "\x81\xFC"};
    static const char* const euc_units[] = {
        "\xA4\xA2", "\xA4\xF3", "\xB0\xA1", "\xCF\xD3", "\xCF\xD4", "\xD0\xA1", "\xF4\xA6",
        "\xF4\xA7", "\xA1\xA1", "\xA2\xAF", "\xA3\xB0", "\xA3\xBA", "\xA5\xF6", "\xA5\xF7",
        "\xA9\xA1", "\x8E\xB1", "\x8E\x41", "\x8F\xB0\xA1", "\x8F\xF5\xA1", "\x8F\x41", "a",
        "\r\n", "\n", "\xA0", "\xFF", "\xB0\x41", "\xB0", "\x85"};
    static const char* const utf8_units[] = {
        "\xE3\x81\x82", "\xE4\xB8\x80", "\xEF\xBD\xB1", "\xE0\xA0\x80", "\xED\x9F\xBF",
        "\xED\xA0\x80", "\xE0\x80\xAF", "\xC2\xA5", "\xC0\xAF", "\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF1\x80\x80\x80", "\xE3\x81", "\xE3", "\x80",
        "\xBF", "\xFF", "a", "\r\n", "\n"};
    static const char* const jis_units[] = {
        "\x1B$B", "\x1B(B", "\x1B(I", "\x1B$(D", "\x1B(J", "\x1B(Z", "$\"", "$s", "0!", "OS",
        "OT", "P!", "t&", "t'", "!!", "\"/", "u!", "1", "a", "\r\n", "\n", "\x0E", "\x0F",
        "\x80", "\x7F", "0"};
    const char* const* table = code == kc_sjis  ? sjis_units
                               : code == kc_euc ? euc_units
                               : code == kc_utf8 ? utf8_units
                                                 : jis_units;
    // The tables decay to a pointer above and lose their size, so this chain must name the same
    // table for each code as the one before it.
    size_t count = code == kc_sjis  ? std::size(sjis_units)
                   : code == kc_euc ? std::size(euc_units)
                   : code == kc_utf8 ? std::size(utf8_units)
                                     : std::size(jis_units);
    // Runs of the first units (the bulk of real text) between the others.
    std::uniform_int_distribution<size_t> any(0, count - 1);
    // Indexes the first four entries, so each table needs at least four, and their order matters:
    // moving an entry to the front makes it frequent.
    std::uniform_int_distribution<size_t> common(0, 3);
    std::uniform_int_distribution<int> coin(0, 9);
    bytes text;
    // Eight draws in ten come from the first four entries and two from the whole table. Units are
    // joined without separators, so a lone lead byte may pair up with the start of the next unit.
    for (size_t i = 0; i < units; ++i)
        text += table[coin(random) < 8 ? common(random) : any(random)];
    return text;
}

TEST(guess, counts_agree_with_a_plain_loop_however_cut)
{
    // The fixed seed gives the same texts on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 random(7);
    for (kanji_code code : {kc_sjis, kc_euc, kc_utf8, kc_jis}) {
        SCOPED_TRACE(code);
        for (int round = 0; round < 300; ++round) {
            // Lengths run from 20 to 219 units, so both short texts and ones with long runs occur.
            bytes text = random_text(code, random, 20 + round % 200);
            uint64_t want = plain_count(code, text);
            ASSERT_EQ(counted(code, text, {}), want) << "whole";
            // Both ends are included: a cut at 0 or at the full size makes an empty piece, which
            // must change nothing.
            std::uniform_int_distribution<size_t> place(0, text.size());
            std::vector<size_t> cuts{place(random), place(random), place(random)};
            // counted takes its cuts in ascending order.
            std::sort(cuts.begin(), cuts.end());
            ASSERT_EQ(counted(code, text, cuts), want) << "cut at " << cuts[0] << ", " << cuts[1]
                                                       << ", " << cuts[2];
        }
    }
}

// Every cell in a run long enough for the blocks: the ranges that the
// blocks take whole must hold nothing but characters.
TEST(guess, every_pair_in_blocks)
{
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                           static_cast<unsigned char>(trail)};
            for (kanji_code code : {kc_sjis, kc_euc}) {
                bytes run;
                // Forty copies make 80 bytes of one pair, so a range wrongly taken as all
                // characters gives a count that differs from the plain loop's.
                for (int i = 0; i < 40; ++i)
                    run.append(reinterpret_cast<const char*>(pair), 2);
                ASSERT_EQ(counted(code, run, {}), plain_count(code, run))
                    << std::hex << lead << " " << trail << " in code " << code;
            }
            // Only pairs with both bytes from 0xA1 up have a JIS form. Dropping the high bits
            // gives it: 0xB0 0xA1 becomes 0x30 0x21. The escape in front is needed, as reading
            // starts in ASCII.
            if (lead >= 0xA1 && trail >= 0xA1) {
                bytes jis = "\x1B$B";
                for (int i = 0; i < 40; ++i) {
                    jis += static_cast<char>(lead & 0x7F);
                    jis += static_cast<char>(trail & 0x7F);
                }
                ASSERT_EQ(counted(kc_jis, jis, {}), plain_count(kc_jis, jis))
                    << std::hex << lead << " " << trail << " in JIS";
            }
        }
    }
}

TEST(guess, every_character_of_the_bmp_in_blocks)
{
    bytes text;
    for (uint32_t u = 0x80; u < 0x10000; ++u) {
        // Surrogates are no characters and have no valid form in UTF-8, so including them would
        // spoil the expected count of zero.
        if (u >= 0xD800 && u < 0xE000)
            continue;
        unsigned char b[3];
        size_t n = 2;
        if (u < 0x800) {
            b[0] = static_cast<unsigned char>(0xC0 | u >> 6);
            b[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            // U+3042 gives 0xE0 | 3, 0x80 | 1 and 0x80 | 2, which is E3 81 82. Shifts bind tighter
            // than |, so the first byte needs no parentheses.
            b[0] = static_cast<unsigned char>(0xE0 | u >> 12);
            b[1] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            n = 3;
        }
        // Only n bytes are taken, as b[2] is not set for a two-byte character.
        text.append(reinterpret_cast<const char*>(b), n);
    }
    // Zero is asked for outright, with no plain loop to compare: the controls from U+0080 and even
    // U+FFFF count as characters here.
    EXPECT_EQ(counted(kc_utf8, text, {}), 0u);
    // and with one stray byte in every block of them
    bytes strays;
    // 31 bytes and a stray make 32. As 31 is no multiple of 2 or 3, the strays fall inside
    // characters as well as between them, and substr shortens the last slice.
    for (size_t i = 0; i < text.size(); i += 31)
        strays += text.substr(i, 31) + "\x80";
    EXPECT_EQ(counted(kc_utf8, strays, {}), plain_count(kc_utf8, strays));
}

struct ends_row {
    const char* text;
    const char* label;
};

// "a\n\r" is an LF and then a lone CR, and "\r\r\n" a lone CR and then a CRLF, so both are mixed.
// Repeating one kind, as in the last row, is not.
const ends_row end_rows[] = {
    {"", "none"},        {"ab", "none"},         {"a\n", "LF"},       {"a\r\n", "CRLF"},
    {"a\r", "CR"},       {"a\rb", "CR"},         {"a\r\nb\n", "mixed"}, {"a\n\r", "mixed"},
    {"\r\r\n", "mixed"}, {"\r\n\r\n", "CRLF"},
};

// Nothing is carried over here, unlike in counted: the kinds themselves must remember a CR that
// ends a piece. "a\r\n" cut at 2 arrives as "a\r" and "\n" and must still be one CRLF.
line_end_kinds kinds_of(const bytes& text, const std::vector<size_t>& cuts)
{
    line_end_kinds kinds;
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        size_t to = i < cuts.size() ? cuts[i] : text.size();
        note_line_end_kinds(&kinds, at(text) + from, to - from);
        from = to;
    }
    return kinds;
}

TEST(guess, line_end_kinds)
{
    for (const ends_row& row : end_rows) {
        SCOPED_TRACE(row.text);
        EXPECT_STREQ(line_end_label(kinds_of(row.text, {})), row.label);
        // Long enough for the blocks, and cut anywhere.
        bytes padded = bytes(40, 'x') + row.text + bytes(40, 'y');
        // For "a\r\n" the padded text has 83 bytes, and the cut at 42 falls between CR and LF. A
        // CR at the end of a row is now followed by 'y', which leaves it a lone CR.
        for (size_t cut = 0; cut <= padded.size(); ++cut)
            ASSERT_STREQ(line_end_label(kinds_of(padded, {cut})), row.label) << "cut at " << cut;
    }
}

TEST(guess, line_ends_of_random_text_however_cut)
{
    std::mt19937 random(11);
    const char pieces[] = {'a', 'b', '\r', '\n'};
    for (int round = 0; round < 2000; ++round) {
        bytes text;
        size_t n = 1 + round % 100;
        for (size_t i = 0; i < n; ++i)
            text += pieces[random() % 10 < 7 ? random() % 2 : 2 + random() % 2];
        line_end_kinds whole = kinds_of(text, {});
        std::vector<size_t> cuts{random() % (n + 1)};
        line_end_kinds cut = kinds_of(text, cuts);
        ASSERT_STREQ(line_end_label(whole), line_end_label(cut)) << text;
        // The label by a plain reading.
        bool lf = false, crlf = false, lone_cr = false;
        // Each LF is charged to CRLF or LF by the byte before it, and a CR counts alone only if no
        // LF follows. In "\r\r\n" the first CR is alone and the second belongs to the CRLF, which
        // makes two kinds.
        for (size_t i = 0; i < n; ++i) {
            if (text[i] == '\n')
                (i > 0 && text[i - 1] == '\r' ? crlf : lf) = true;
            if (text[i] == '\r' && (i + 1 == n || text[i + 1] != '\n'))
                lone_cr = true;
        }
        // The sum of the flags is the number of kinds seen. Past the test for more than one, at
        // most one flag is set, so the order of the later choices does not matter.
        int kinds = lf + crlf + lone_cr;
        const char* want = kinds > 1 ? "mixed" : lf ? "LF" : crlf ? "CRLF" : lone_cr ? "CR" : "none";
        ASSERT_STREQ(line_end_label(whole), want) << text;
    }
}

} // namespace
