/*
 * Checks which parts of a line an expression of words and operators marks as matched. marked()
 * compiles the words, prepares them either by bytes or by character codes, asks marked_runs for
 * the spans and writes the line out with each span in brackets. The tests compare that text with
 * the expected one.
 */
#include "search/match_marks.h"
#include "support/char_class.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace search;

namespace {

// The marked text of a line, each run in [brackets].
std::string marked(std::vector<std::string> words, const std::string& line, bool fold = false,
                   const char_codes* codes = nullptr)
{
    std::vector<char*> pointers;
    for (std::string& w : words) {
        // Words are folded here only when no codes are given; with codes they go in as written and
        // fold is not looked at.
        if (fold && codes == nullptr)
            for (char& c : w)
                c = static_cast<char>(fold_upper(static_cast<unsigned char>(c)));
        pointers.push_back(w.data());
    }
    expr_token* tokens = compile_expression(static_cast<int>(words.size()), pointers.data());
    search_expression expression;
    if (codes != nullptr)
        prepare_char_expression(tokens, &expression, *codes);
    else
        prepare_expression(tokens, &expression, fold);
    std::vector<text_span> runs;
    marked_runs(expression, positive_operands(expression), line.data(), line.size(), &runs);
    std::free(tokens);
    std::string out;
    size_t at = 0;
    for (text_span r : runs) {
        // Needs runs in ascending order without overlap, since each copy starts where the last run
        // ended: runs 1-3 and 4-6 of xabyab give x[ab], then y[ab].
        out += line.substr(at, r.begin - at) + "[" + line.substr(r.begin, r.end - r.begin) + "]";
        at = r.end;
    }
    return out + line.substr(at);
}

TEST(marked_runs, are_the_union_of_the_words_not_under_not)
{
    EXPECT_EQ(marked({"ab"}, "xabyab"), "x[ab]y[ab]");
    // Touching matches must come back as one run, or this would read [ab][ab].
    EXPECT_EQ(marked({"ab"}, "abab"), "[abab]");
    EXPECT_EQ(marked({"a*c"}, "abcabc"), "[abcabc]");
    EXPECT_EQ(marked({"a?c"}, "abcaxc"), "[abcaxc]");
    EXPECT_EQ(marked({"b?"}, "abcbd"), "a[bcbd]");
    EXPECT_EQ(marked({"abc", "-or", "bcd"}, "abcd"), "[abcd]");
    EXPECT_EQ(marked({"ab", "-and", "d"}, "abcd"), "[ab]c[d]");
    EXPECT_EQ(marked({"-not", "zz"}, "abcd"), "abcd");
    EXPECT_EQ(marked({"ab", "-and", "-not", "cd"}, "abxx"), "[ab]xx");
    // a is in the line but stands under -not, so only b is marked.
    EXPECT_EQ(marked({"(", "-not", "a", "-or", "b", ")"}, "ab"), "a[b]");
    EXPECT_EQ(marked({"zz", "-or", "b"}, "abc"), "a[b]c");
    EXPECT_EQ(marked({"ab"}, "xAbyaB", true), "x[Ab]y[aB]");
    EXPECT_EQ(marked({"a*"}, "xAbyaB", true), "x[AbyaB]");
    EXPECT_EQ(marked({"*"}, "abc"), "[abc]");
    EXPECT_EQ(marked({""}, "abc"), "abc");
}

TEST(marked_runs, by_characters_are_whole_characters)
{
    char_codes sjis{kc_utf8, kc_sjis, false};
    // ソ is 83 5C: its trail byte is no backslash.
    EXPECT_EQ(marked({"\\\\"}, "\x83\x5c\\", false, &sjis), "\x83\x5c[\\]");
    EXPECT_EQ(marked({"?"}, "\x83\x5c", false, &sjis), "[\x83\x5c]");
    char_codes folding{kc_utf8, kc_utf8, true};
    EXPECT_EQ(marked({"ａ"}, "ＡxＡ", false, &folding), "[Ａ]x[Ａ]");
}

} // namespace
