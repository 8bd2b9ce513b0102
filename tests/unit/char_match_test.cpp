/*
 * Checks the matching of words in text of several kanji codes, along with the needle, span,
 * recoding and locale helpers around it. Tables of worked cases pin the rules, and random rounds
 * then compare the same functions with slow reference matchers. Matching tests first turn a word
 * into a char_word with compile_char_word and then ask it about bytes in a given code. The random
 * texts are written by recode_line through in_code, so those rounds rest on the recoding that has
 * its own table further down. The generators have constant seeds, so a failing round comes back on
 * the next run.
 */
#include "support/char_match.h"
#include "support/char_class.h"
#include "tests/reference/char_reference.h"
#include "tests/reference/wild_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Rows are filled in member order, so one that sets word_code must also spell out fold, as the two
// Shift-JIS words at the end of the table do. The others leave both out or give fold alone.
struct char_case {
    const char* word;  // in UTF-8 but where word_code says
    kanji_code text_code;
    // Bytes in text_code. A literal is closed after a hex escape when a hex digit follows, as in
    // "\x82\xa0" "b", because the escape would otherwise swallow the b.
    std::string text;
    bool found;
    bool fold = false;
    kanji_code word_code = kc_utf8;
};

// The word is read after C++ has undone its own escapes: "\\\\" is two backslashes, which the word
// takes as one literal backslash, and "a\\" ends in a backslash with nothing to escape and matches
// nothing. The JIS rows show why the escape sequences count: L*4; is exactly the bytes that 蜜柑 has
// after ESC $ B, yet without that sequence they are four ASCII characters and the word is not
// found.
const char_case cases[] = {
    // Shift-JIS trail bytes that are ASCII: ソ 83 5C, ボ 83 7B, 猫 94 4C.
    {"\\\\", kc_sjis, "\x83\x5c", false},
    {"\\\\", kc_sjis, "a\\b", true},
    {"\\\\", kc_sjis, "\x83\x5c\\", true},
    {"{", kc_sjis, "\x83\x7b", false},
    {"L", kc_sjis, "\x94\x4c", false},
    {"L", kc_sjis, "\x94\x4cL", true},
    {"ソ", kc_sjis, "\x83\x5c", true},
    {"?\\\\", kc_sjis, "\x83\x5c", false},
    // EUC: ぁア is A4 A1 A5 A2, and A1 A5 is "．".
    {"．", kc_euc, "\xa4\xa1\xa5\xa2", false},
    {"．", kc_euc, "\xa1\xa5", true},
    {"ア", kc_euc, "\xa4\xa1\xa5\xa2", true},
    // ? is one unit of one, two or three bytes.
    {"a?b", kc_sjis, "a\x82\xa0" "b", true},
    {"a??b", kc_sjis, "a\x82\xa0" "b", false},
    {"a?b", kc_euc, "a\x8f\xb0\xa1" "b", true},
    {"a?b", kc_euc, "a\x8e\xb1" "b", true},
    {"a?b", kc_utf8, "a\xe3\x81\x82" "b", true},
    {"a?b", kc_utf8, "a\xf0\x9f\x98\x80" "b", true},
    {"丂", kc_euc, "\x8f\xb0\xa1", true},
    // A unit that is no character: ? and * alone match it.
    {"?", kc_sjis, "\xfd", true},
    {"[^a]", kc_sjis, "\xfd", false},
    {"a*b", kc_sjis, "a\xfd\x81 b", true},
    {"a? b", kc_sjis, "a\x81 b", true},  // a lead before no trail is one unit
    {"a?b", kc_sjis, "a\x81" "b", false},  // but before a trail byte, a pair
    {"\xff", kc_utf8, "\xff", false},     // nor does a byte of the word that is none
    // Sets hold characters, ranges by code point.
    {"[ぁ-ん]", kc_sjis, "\x82\xa0", true},
    {"[ぁ-ん]", kc_sjis, "\x83\x41", false},
    {"[^ぁ-ん]", kc_sjis, "\x83\x41", true},
    {"x[ぁ-ん]y", kc_euc, "x\xa4\xa2y", true},
    {"[ア]", kc_utf8, "\xe3\x82\xa2", true},
    {"[-ア]", kc_utf8, "\xe3\x81\x82", true},
    {"[ア-]", kc_utf8, "\xf0\x9f\x98\x80", true},
    {"[ア-]", kc_utf8, "-", false},
    // Folding: ASCII and full-width letters, in either case.
    {"a", kc_sjis, "A", true, true},
    {"a", kc_sjis, "A", false},
    {"ａ", kc_sjis, "\x82\x60", true, true},
    {"ａ", kc_sjis, "\x82\x60", false},
    {"Ａ", kc_sjis, "A", false, true},
    {"[a-c]", kc_utf8, "B", true, true},
    {"l", kc_sjis, "\x94\x6c", false, true},  // never a trail byte
    // Every form that reads as the character: ∵ in JIS X 0208, NEC row 13, IBM.
    {"∵", kc_sjis, "\x81\xe6", true},
    {"∵", kc_sjis, "\x87\x9a", true},
    {"∵", kc_sjis, "\xfa\x5b", true},
    // A form that is written but does not read back: 5C is "\".
    {"¥", kc_sjis, "\x5c", false},
    {"¥", kc_euc, "\x5c", false},
    {"¥", kc_utf8, "\xc2\xa5", true},
    // JIS: escape sequences are no text; a line starts in ASCII.
    {"蜜柑", kc_jis, "\x1b$BL*4;\x1b(B", true},
    {"蜜柑", kc_jis, "\x1b$BL*\x1b$B4;\x1b(B", true},
    {"蜜柑", kc_jis, "L*4;", false},
    {"L", kc_jis, "\x1b$BL*\x1b(B", false},
    {"L", kc_jis, "\x1b$BL*\x1b(BL", true},
    {"ｱ", kc_jis, "\x1b(I1\x1b(B", true},
    {"ｱ", kc_jis, "\x0e" "1\x0f", true},
    {"丂", kc_jis, "\x1b$(D0!\x1b(B", true},
    {"a?b", kc_jis, "a\x1b$B$\"\x1b(Bb", true},
    // The word's own rules.
    {"*", kc_utf8, "", true},
    {"?", kc_utf8, "", false},
    {"\\?", kc_utf8, "a", false},
    {"\\?", kc_utf8, "?", true},
    {"a\\", kc_utf8, "a", false},
    {"a*c", kc_utf8, "abbbc", true},
    {"an*an", kc_utf8, "banana", true},
    // A Shift-JIS word: its 5C trail is no escape.
    {"\x83\x5c", kc_utf8, "\xe3\x82\xbd", true, false, kc_sjis},
    {"\x83\x5c" "a", kc_sjis, "\x83\x5c" "a", true, false, kc_sjis},
};

TEST(char_word_found, follows_the_rules_of_characters)
{
    for (const char_case& c : cases) {
        char_word word;
        // The code of the word and the code of the text are independent: the word 83 5C given in
        // Shift-JIS is found in the UTF-8 bytes E3 82 BD, since both read as ソ.
        compile_char_word(c.word, c.word_code, c.fold, &word);
        auto text = reinterpret_cast<const unsigned char*>(c.text.data());
        EXPECT_EQ(char_word_found(word, c.text_code, text, c.text.size()), c.found)
            << c.word << " in code " << c.text_code << " fold " << c.fold;
    }
}

// A needle is a run of bytes that any matching text must hold. Empty bytes with never false mean
// that no such run is certain, while never true means that the word cannot match in this code at
// all.
struct needle_case {
    const char* word;
    kanji_code code;
    std::string bytes;
    bool never;
    bool fold = false;
};

// A character with several forms, a wildcard or a gap ends a run, and the longest run wins. In
// x∵yz the sign has three Shift-JIS forms, which leaves x and yz, so yz is expected; a?bc*d leaves
// a, bc and d. With folding an ASCII run is given in upper case, so ab becomes AB, but full-width
// letters then have two forms each and leave no run.
const needle_case needle_cases[] = {
    {"蜜柑", kc_sjis, "\x96\xa8\x8a\xb9", false},
    {"蜜柑", kc_euc, "\xcc\xaa\xb4\xbb", false},
    {"蜜柑", kc_utf8, "\xe8\x9c\x9c\xe6\x9f\x91", false},
    {"蜜柑", kc_jis, "L*", false},  // one character: the kanji row
    {"∵", kc_sjis, "", false},      // three forms
    {"x∵yz", kc_sjis, "yz", false},
    {"¥", kc_sjis, "", true},
    {"丂", kc_sjis, "", true},
    {"a\\", kc_utf8, "", true},
    {"a?bc*d", kc_utf8, "bc", false},
    {"ab", kc_utf8, "AB", false, true},
    {"ａｂ", kc_utf8, "", false, true},
};

TEST(char_word_needle, is_the_longest_run_of_single_forms)
{
    for (const needle_case& c : needle_cases) {
        char_word word;
        compile_char_word(c.word, kc_utf8, c.fold, &word);
        char_needle n = char_word_needle(word, c.code);
        EXPECT_EQ(n.never, c.never) << c.word << " in code " << c.code;
        // With never set the bytes carry no meaning, so they are not compared.
        if (!n.never) {
            EXPECT_EQ(n.bytes, c.bytes) << c.word << " in code " << c.code;
        }
    }
}

// ---- against plain matching of decoded units -----------------------------------

// Words and texts made of a few characters whose forms trip byte matching.
const char* const word_parts[] = {"a", "A", "\\\\", "L", "ア", "ｱ", "∵", "ソ", "?", "*",
                                  "[ぁ-ん]", "[^a]", "ａ", "．", "丂"};
// Texts hold no wildcards, and their backslash stands once where the word needs it twice. 猫 is
// there for its Shift-JIS trail byte, which is the letter L, and あ for the set [ぁ-ん].
const char* const text_parts[] = {"a", "A", "\\", "L", "ア", "ｱ", "∵", "ソ", "猫", "あ",
                                  "Ａ", "ａ", "．", "丂", "\n"};

std::string in_code(kanji_code code, const std::string& utf8)
{
    // Each part in the code by the library's own writing.
    std::string out(utf8.size() * 3 + 8, '\0');
    size_t marked = 0;
    auto o = reinterpret_cast<unsigned char*>(out.data());
    // recode_line is told no capacity, so the buffer must be large enough beforehand. A character
    // without a form in the code becomes a mark, as 丂 does in Shift-JIS; the count of marks is not
    // needed here.
    size_t n = recode_line(reader_of(kc_utf8), code, reinterpret_cast<const unsigned char*>(utf8.data()),
                           utf8.size(), o, &marked);
    // Cutting to the returned length keeps the unused zero bytes at the end from becoming part of
    // the text.
    out.resize(n);
    return out;
}

TEST(char_word_found, agrees_with_plain_matching_and_its_needle)
{
    std::mt19937 random(7);
    const kanji_code codes[] = {kc_sjis, kc_euc, kc_utf8};
    for (int round = 0; round < 20000; ++round) {
        std::string word_text;
        for (int i = random() % 4 + 1; i > 0; --i)
            word_text += word_parts[random() % std::size(word_parts)];
        std::string utf8;
        for (int i = random() % 8; i > 0; --i)
            utf8 += text_parts[random() % std::size(text_parts)];
        kanji_code code = codes[random() % 3];
        std::string text = in_code(code, utf8);
        // One round in eight puts a stray byte from 80 to FF anywhere, the end included. It can
        // split a character or pair up with the byte after it, so broken text is compared too.
        if (random() % 8 == 0)
            text.insert(random() % (text.size() + 1), 1, static_cast<char>(0x80 + random() % 0x80));
        char_word word;
        compile_char_word(word_text.c_str(), kc_utf8, random() % 2 == 0, &word);
        bool found = char_word_found(word, code, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
        // The reference takes the same compiled word, so this compares the matching alone;
        // mistakes in compiling are left to the tables above.
        ASSERT_EQ(found, char_reference_found(word, code, text)) << word_text << " code " << code;
        char_needle needle = char_word_needle(word, code);
        // The rule runs one way: a match implies that the needle is in the text, but a text may
        // hold the needle and still not match.
        if (found) {
            ASSERT_TRUE(!needle.never && holds_needle(text, needle)) << word_text << " code " << code;
        }
    }
}

// ---- spans -----------------------------------------------------------------

std::vector<std::pair<size_t, size_t>> spans_of(const char* word_text, kanji_code code,
                                                const std::string& text, bool fold = false)
{
    char_word word;
    // For kc_none the word is compiled as bare bytes too, so that word and text are compared by
    // the same units.
    compile_char_word(word_text, code == kc_none ? kc_none : kc_utf8, fold, &word);
    std::vector<text_span> spans;
    char_word_spans(word, code, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    &spans);
    std::vector<std::pair<size_t, size_t>> out;
    for (text_span s : spans)
        out.emplace_back(s.begin, s.end);
    return out;
}

// A span starts at the first place that matches, runs as far as it can, and the search goes on
// from its end. For an in banana that gives 1-3 and 3-5; for ana it gives 1-4 alone, because the
// second ana starts at 3, inside the first. An empty text gives no span, even for *.
TEST(char_word_spans, are_leftmost_longest_and_apart)
{
    using spans = std::vector<std::pair<size_t, size_t>>;
    EXPECT_EQ(spans_of("a*", kc_none, "xaab"), (spans{{1, 4}}));
    EXPECT_EQ(spans_of("an", kc_none, "banana"), (spans{{1, 3}, {3, 5}}));
    EXPECT_EQ(spans_of("ana", kc_none, "banana"), (spans{{1, 4}}));
    EXPECT_EQ(spans_of("a*n", kc_none, "banana"), (spans{{1, 5}}));
    EXPECT_EQ(spans_of("*", kc_none, "abc"), (spans{{0, 3}}));
    EXPECT_EQ(spans_of("*", kc_none, ""), (spans{}));
    EXPECT_EQ(spans_of("x\\", kc_none, "xx"), (spans{}));
    EXPECT_EQ(spans_of("AB", kc_none, "xab", true), (spans{{1, 3}}));
    EXPECT_EQ(spans_of("\\\\", kc_sjis, "\x83\x5c\\"), (spans{{2, 3}}));
    EXPECT_EQ(spans_of("?", kc_sjis, "\x82\xa0" "a"), (spans{{0, 2}, {2, 3}}));
    EXPECT_EQ(spans_of("蜜", kc_jis, "\x1b$BL*\x1b(B"), (spans{{3, 5}}));
    // Offsets count the bytes of the text, so an escape sequence inside a span is part of it:
    // three bytes of ESC $ B, four of kanji, three of ESC ( B and the x end at 11. The leading
    // sequence stays outside.
    EXPECT_EQ(spans_of("蜜*", kc_jis, "\x1b$BL*4;\x1b(Bx"), (spans{{3, 11}}));
}

TEST(char_word_spans, agree_with_trying_every_run)
{
    std::mt19937 random(11);
    const kanji_code codes[] = {kc_none, kc_sjis, kc_euc, kc_utf8};
    for (int round = 0; round < 4000; ++round) {
        std::string word_text;
        for (int i = random() % 4 + 1; i > 0; --i)
            word_text += word_parts[random() % std::size(word_parts)];
        std::string utf8;
        for (int i = random() % 10; i > 0; --i)
            utf8 += text_parts[random() % std::size(text_parts)];
        kanji_code code = codes[random() % 4];
        // in_code needs a real code to write in, so the rounds for kc_none search Shift-JIS bytes.
        std::string text = in_code(code == kc_none ? kc_sjis : code, utf8);
        char_word word;
        compile_char_word(word_text.c_str(), code == kc_none ? kc_none : kc_utf8, random() % 2 == 0,
                          &word);
        std::vector<text_span> spans;
        char_word_spans(word, code, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                        &spans);
        std::vector<std::pair<size_t, size_t>> got;
        for (text_span s : spans)
            got.emplace_back(s.begin, s.end);
        ASSERT_EQ(got, char_reference_spans(word, code, text)) << word_text << " code " << code;
    }
}

TEST(char_word_spans, of_bytes_follow_wild_match)
{
    std::mt19937 random(13);
    const char* parts[] = {"a", "b", "*", "?", "[a-b]", "\\*", "[^a]"};
    const char bytes[] = {'a', 'b', '*', 'c', '\x83', '\\'};
    for (int round = 0; round < 4000; ++round) {
        std::string word_text;
        for (int i = random() % 4 + 1; i > 0; --i)
            word_text += parts[random() % std::size(parts)];
        std::string text;
        for (int i = random() % 12; i > 0; --i)
            text += bytes[random() % std::size(bytes)];
        std::vector<std::pair<size_t, size_t>> want;
        auto t = reinterpret_cast<const unsigned char*>(text.data());
        // The expected spans by brute force: from each start the end j comes down from the end of
        // the text, so the first hit is the longest. For a*b in cabab nothing matches at 0, then
        // at 1 the run up to 5 does, which gives 1-5. Since j stays above i, found equal to i can
        // stand for no match, and i moves forward either way.
        for (size_t i = 0; i < text.size();) {
            size_t found = i;
            for (size_t j = text.size(); j > i && found == i; --j)
                if (wild_reference(t + i, j - i, word_text.c_str()) == 0)
                    found = j;
            if (found == i) {
                ++i;
                continue;
            }
            want.emplace_back(i, found);
            i = found;
        }
        ASSERT_EQ(spans_of(word_text.c_str(), kc_none, text), want) << word_text << " in " << text;
    }
}

// Whether a byte starts a unit depends on what stands before it. In Shift-JIS the 40 in 81 40 is a
// trail byte, but in 81 81 40 the first two bytes pair up and the 40 starts a unit. Short texts of
// such bytes, asked at every position, reach these chains quickly.
TEST(starts_unit, agrees_with_reading_every_unit)
{
    std::mt19937 random(19);
    // Bytes of every class of both codes: ASCII, leads, trails, 8E, 8F, A0, C1, FD-FF.
    const unsigned char bytes[] = {'a', 0x20, 0x40, 0x5c, 0x7f, 0x80, 0x81, 0x8e, 0x8f, 0x9f,
                                   0xa0, 0xa1, 0xb1, 0xdf, 0xe0, 0xef, 0xfc, 0xfd, 0xfe, 0xff};
    for (int round = 0; round < 20000; ++round) {
        std::vector<unsigned char> text(random() % 12 + 1);
        for (unsigned char& b : text)
            b = bytes[random() % std::size(bytes)];
        for (kanji_code code : {kc_sjis, kc_euc})
            for (size_t at = 0; at < text.size(); ++at)
                ASSERT_EQ(starts_unit(code, text.data(), at),
                          starts_unit_by_walk(code, text.data(), at))
                    << "code " << code << " at " << at << " round " << round;
    }
}

TEST(recode_line, writes_characters_marks_and_what_is_none)
{
    // marked counts characters that the target code cannot hold, such as é in Shift-JIS, written
    // as 81 AC. A byte that is no character, such as FF in UTF-8, is copied as it stands and not
    // counted.
    struct recode_case {
        kanji_code from;
        kanji_code to;
        std::string line;
        std::string out;
        size_t marked;
    } recode_cases[] = {
        {kc_sjis, kc_utf8, "\x96\xa8\x8a\xb9\r\n", "蜜柑\r\n", 0},
        {kc_sjis, kc_utf8, "a\x1a\xb1", "a\x1aｱ", 0},
        {kc_sjis, kc_utf8, "\xfd" "a\x81", "\xfd" "a\x81", 0},
        {kc_euc, kc_sjis, "\x8f\xb0\xa1x", "\x81\xac" "x", 1},
        {kc_utf8, kc_sjis, "\xc3\xa9\xff", "\x81\xac\xff", 1},
        {kc_utf8, kc_euc, "\xe4\xb8\x82", "\x8f\xb0\xa1", 0},
        {kc_jis, kc_utf8, "\x1b$BL*\x1b(Ba\x1b(I1", "蜜aｱ", 0},
        {kc_jis, kc_sjis, "\x1b$(D0!\x1b(B\n", "\x81\xac\n", 1},
    };
    for (const recode_case& c : recode_cases) {
        // most_recoded_per_byte bounds the growth of a line, and callers size the output by it.
        std::string out(c.line.size() * most_recoded_per_byte, '\0');
        size_t marked = 0;
        size_t n = recode_line(reader_of(c.from), c.to,
                               reinterpret_cast<const unsigned char*>(c.line.data()), c.line.size(),
                               reinterpret_cast<unsigned char*>(out.data()), &marked);
        out.resize(n);
        EXPECT_EQ(out, c.out) << c.line;
        EXPECT_EQ(marked, c.marked) << c.line;
    }
}

TEST(terminal_code, reads_the_first_locale_name_that_is_set)
{
    // Null is an unset name, and an empty one is passed over in the same way. The first name left
    // decides alone: C.UTF-8 in all gives UTF-8 although ctype names Shift-JIS. What follows an @
    // does not count, and a name with no known code set falls back to UTF-8.
    struct locale_case {
        const char* all;
        const char* ctype;
        const char* lang;
        kanji_code code;
    } locale_cases[] = {
        {nullptr, nullptr, nullptr, kc_utf8},
        {nullptr, nullptr, "ja_JP.eucJP", kc_euc},
        {nullptr, nullptr, "ja_JP.EUC-JP-MS", kc_euc},
        {nullptr, nullptr, "ja_JP.SJIS", kc_sjis},
        {nullptr, nullptr, "ja_JP.Shift_JIS", kc_sjis},
        {nullptr, nullptr, "ja_JP.CP932", kc_sjis},
        {nullptr, nullptr, "ja_JP.windows-31j@x", kc_sjis},
        {nullptr, nullptr, "ja_JP.MS_Kanji", kc_sjis},
        {nullptr, nullptr, "ja_JP.UTF-8", kc_utf8},
        {nullptr, nullptr, "ja_JP.euc", kc_utf8},
        {nullptr, nullptr, "ja_JP", kc_utf8},
        {nullptr, nullptr, "C", kc_utf8},
        {nullptr, nullptr, "POSIX", kc_utf8},
        {nullptr, nullptr, "ja_JP.jis", kc_utf8},
        {nullptr, "ja_JP.sjis", "ja_JP.eucjp", kc_sjis},
        {"", "ja_JP.sjis", "ja_JP.eucjp", kc_sjis},
        {"C.UTF-8", "ja_JP.sjis", "ja_JP.eucjp", kc_utf8},
        {"ja_JP.eucjp@euro", nullptr, nullptr, kc_euc},
    };
    for (const locale_case& c : locale_cases)
        EXPECT_EQ(terminal_code(c.all, c.ctype, c.lang), c.code)
            << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
}

} // namespace
