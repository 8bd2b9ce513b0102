/*
 * Checks a wildcard matcher in its direct and compiled forms against a separate reference matcher,
 * where a result of 0 means the pattern matches the whole text. A fixed table pins the expected
 * answers, and random patterns and texts then look for disagreement between the three. The
 * remaining tests cover the overload without a length, running time on patterns with many stars,
 * and the function that splits a pattern into elements.
 */
#include "support/wild_match.h"
#include "tests/reference/wild_reference.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

namespace {

struct wild_case {
    const char* pattern;
    // A std::string carries its own length, so a text can hold zero bytes; the pattern is a C
    // string and ends at its first one.
    std::string text;
    bool match;
};

// In a set, a hyphen with no left end starts at byte 0 and one with no right end runs to 0xFF, so
// "[-z]" takes "!" and "[a-]" takes 0xFF but not "-". A reversed range such as "[z-a]" matches
// just its two ends. The first unescaped "]" closes a set, even an empty one, so "[]]" is an empty
// set followed by a literal "]" and cannot match. An unclosed set runs to the end of the pattern.
const wild_case cases[] = {
    {"abc", "abc", true},
    {"ab", "abc", false},
    {"abc", "ab", false},
    {"", "", true},
    {"*", "", true},
    {"**", "", true},
    {"?", "", false},
    {"", "a", false},
    {"a*", "abc", true},
    {"*c", "abc", true},
    {"a**b", "ab", true},
    {"a*b*c", "abbbc", true},
    {"a*b*c", "abcx", false},
    {"*????", "abc", false},
    {"*an*an*", "banana", true},
    {"*nan", "banana", false},
    {"b*n?n*", "banana", true},
    {"*abc*", "xxabcxx", true},
    {"A", "a", false},
    {"??", "\x82\xA0", true},
    {"?", "\x82\xA0", false},
    {"[abc]", "a", true},
    {"[abc]", "d", false},
    {"[^abc]", "d", true},
    {"[^abc]", "a", false},
    {"[!a]", "b", false},
    {"[a-c]", "b", true},
    {"[a-]", "z", true},
    {"[a-]", "\xFF", true},
    {"[a-]", "-", false},
    {"[-z]", "!", true},
    {"[-z]", "{", false},
    {"[z-a]", "z", true},
    {"[z-a]", "a", true},
    {"[z-a]", "m", false},
    {"[a-c-e]", "e", true},
    {"[a\\-z]", "m", true},
    {"[a\\-z]", "-", false},
    {"[]", "x", false},
    {"[^]", "x", true},
    {"[]]", "]", false},
    {"[\\]]", "]", true},
    {"[^]]]", "a]]", true},
    {"[abc", "a", true},
    {"[abc", "ab", false},
    {"[^", "a", true},
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"a\\*", "a*", true},
    {"^a", "^a", true},
    {"\\", "a", false},
    {"\\", "", false},
    {"*\\", "abc", false},
    {"*[b]c", "abc", true},
    {"*[ab", "xa", true},
    {"*[ab", "abc", false},
    {"*?", "", false},
    {"*c?*", "abc\n", true},
    // Zero bytes are ordinary text bytes.
    {"a?c", std::string("a\0c", 3), true},
    {"*c*", std::string("\0\0c", 3), true},
    {"[-z]", std::string("\0", 1), true},
    {"[a-", std::string("\0", 1), false},
    {"*\\", std::string("ab\0", 3), false},
};

TEST(wild_match, table)
{
    for (const wild_case& c : cases) {
        SCOPED_TRACE(std::string("pattern ") + c.pattern + " text " + c.text);
        EXPECT_EQ(wild_match(c.text.data(), c.text.size(), c.pattern) == 0, c.match);
        wild_compiled compiled;
        wild_compile(c.pattern, &compiled);
        EXPECT_EQ(wild_match_compiled(c.text.data(), c.text.size(), compiled) == 0, c.match);
        auto text = reinterpret_cast<const unsigned char*>(c.text.data());
        EXPECT_EQ(wild_reference(text, c.text.size(), c.pattern) == 0, c.match);
    }
}

TEST(wild_match, nul_terminated_form_matches_whole_names)
{
    // The star takes "main" in the first name; in "main.cc" a trailing "c" is left over, and
    // matching a prefix is not enough.
    EXPECT_EQ(wild_match("main.c", "*.c"), 0);
    EXPECT_NE(wild_match("main.cc", "*.c"), 0);
}

TEST(wild_match, pathological_stars_finish_at_once)
{
    // The text has no "b", so a matcher that retried every way of sharing 5000 bytes among the
    // stars would not finish in reasonable time. The one-second limit covers all five matches and
    // the compile together.
    std::string text(5000, 'a');
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(wild_match(text.data(), text.size(), "a*a*a*a*a*a*a*a*a*a*a*b"), 0);
    EXPECT_NE(wild_match(text.data(), text.size(), "*a*a*a*a*a*a*a*a*a*a*a*b*"), 0);
    EXPECT_EQ(wild_match(text.data(), text.size(), "a*a*a*a*a*a*a*a*a*a*a*"), 0);
    EXPECT_NE(wild_match(text.data(), text.size(), "*?*?*?*?*?*?*?*?*?*?*?*[b]"), 0);
    wild_compiled compiled;
    wild_compile("*a*a*a*a*a*a*a*a*a*a*a*b*", &compiled);
    EXPECT_NE(wild_match_compiled(text.data(), text.size(), compiled), 0);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(1));
}

// Random patterns over the bytes that carry meaning, and texts over a
// small alphabet (zero and high bytes included), against the reference.
TEST(wild_match, agrees_with_reference_on_random_inputs)
{
    // The fixed seed makes a failing round repeat on the next run with the same standard library.
    std::mt19937 rng(20261222);
    const char pattern_bytes[] = "ab-]^[\\*?!z\xE0";
    const char text_bytes[] = {'a', 'b', '-', ']', '^', '[', '\\', '*', 'z', '\0', '\xE0', '\xFF'};
    // The string literal ends in a zero byte that would cut a pattern short, so the highest index
    // is 13 - 2 = 11. The text array has no terminator, hence the - 1 below.
    std::uniform_int_distribution<size_t> pick_p(0, sizeof pattern_bytes - 2);
    std::uniform_int_distribution<size_t> pick_t(0, sizeof text_bytes - 1);
    std::uniform_int_distribution<int> pattern_length(0, 9);
    std::uniform_int_distribution<int> text_length(0, 8);
    for (int round = 0; round < 200000; ++round) {
        std::string pattern;
        // The length is drawn once, in the initializer; 0 leaves the pattern empty.
        for (int i = pattern_length(rng); i > 0; --i)
            pattern += pattern_bytes[pick_p(rng)];
        std::string text;
        for (int i = text_length(rng); i > 0; --i)
            text += text_bytes[pick_t(rng)];
        auto t = reinterpret_cast<const unsigned char*>(text.data());
        bool want = wild_reference(t, text.size(), pattern.c_str()) == 0;
        bool got = wild_match(text.data(), text.size(), pattern.c_str()) == 0;
        wild_compiled compiled;
        wild_compile(pattern.c_str(), &compiled);
        bool got_compiled = wild_match_compiled(text.data(), text.size(), compiled) == 0;
        // Stops at the first mismatch, since ADD_FAILURE alone would let the loop go on.
        if (want != got || want != got_compiled) {
            ADD_FAILURE() << "pattern \"" << pattern << "\" text \"" << text << "\": reference "
                          << want << ", fast " << got << ", compiled " << got_compiled;
            return;
        }
    }
}

TEST(wild_match, elements)
{
    // A run of stars is consumed as a single element, leaving next at "?".
    wild_element e = wild_next_element("**?");
    EXPECT_EQ(e.kind, we_star);
    EXPECT_STREQ(e.next, "?");
    e = wild_next_element("[a]b");
    EXPECT_EQ(e.kind, we_set);
    EXPECT_STREQ(e.next, "b");
    e = wild_next_element("[ab");
    EXPECT_EQ(e.kind, we_set);
    EXPECT_STREQ(e.next, "");
    e = wild_next_element("\\*x");
    EXPECT_EQ(e.kind, we_byte);
    EXPECT_EQ(e.byte, '*');
    EXPECT_STREQ(e.next, "x");
    // A lone trailing backslash is kept distinct from the end of the pattern, because it fails
    // even on empty text.
    EXPECT_EQ(wild_next_element("\\").kind, we_nothing);
    EXPECT_EQ(wild_next_element("").kind, we_end);
}

} // namespace
