/*
 * Compiles lists of words into tokens, checks them and evaluates them on lines, against tables of
 * expected results and against a plain reference evaluator. The compiled struct runs the steps in
 * the order they need: compile, check, and prepare only if the check succeeds; eval then works on
 * the prepared expression. The reference reads the same tokens, and both must agree on whether the
 * expression is refused, with which code and at which word, and otherwise on the value for the
 * line.
 */
#include "search/expression.h"
#include "tests/reference/expr_reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace search;

namespace {

// Owns the words (compilation points into them) and the compiled forms.
struct compiled {
    // Must not change after the constructor: a short string may keep its characters inside the
    // string object, so even moving it would leave words pointing at the wrong place.
    std::vector<std::string> storage;
    std::vector<char*> words;
    expr_token* tokens = nullptr;
    search_expression expression;
    bool ok = false;
    expr_error error{0, nullptr};

    explicit compiled(const std::vector<std::string>& w) : storage(w)
    {
        for (std::string& s : storage)
            words.push_back(s.data());
        // A null ends the array as in argv; the count passed below does not include it.
        words.push_back(nullptr);
        tokens = compile_expression(static_cast<int>(storage.size()), words.data());
        ok = check_expression(tokens, &error);
        // Without a successful check the expression stays unprepared, so eval may be called only
        // when ok is true.
        if (ok)
            prepare_expression(tokens, &expression);
    }
    ~compiled() { std::free(tokens); }
    // The number of leading words that belong to the expression: 1 for foo file.txt, where the
    // second word is left over. It needs only the tokens, so it also works when the check failed.
    size_t taken() const { return expression_taken(tokens); }
    bool eval(const std::string& line) { return eval_expression(expression, line.data(), line.size()); }
};

TEST(find_keyword, ignores_case_over_the_whole_word)
{
    EXPECT_EQ(find_keyword("("), 0);
    EXPECT_EQ(find_keyword(")"), 1);
    EXPECT_EQ(find_keyword("-not"), 2);
    EXPECT_EQ(find_keyword("-NoT"), 2);
    EXPECT_EQ(find_keyword("-AND"), 3);
    EXPECT_EQ(find_keyword("-or"), 4);
    EXPECT_EQ(find_keyword("-no"), -1);
    EXPECT_EQ(find_keyword("-notice"), -1);
    EXPECT_EQ(find_keyword("foo"), -1);
}

struct line_result {
    const char* line;
    bool match;
};

// A row without lines tests only taken, and its expression may be one that the check refuses.
struct expression_case {
    std::vector<std::string> words;
    size_t taken;
    std::vector<line_result> lines;
};

const expression_case cases[] = {
    {{"foo"}, 1, {{"a foo b\n", true}, {"fo o\n", false}}},
    {{"foo", "file.txt"}, 1, {{"foo\n", true}}},
    {{"foo", "-and", "bar"}, 3, {{"bar foo\n", true}, {"foo\n", false}, {"bar\n", false}}},
    {{"foo", "-or", "bar", "-and", "baz"},
     5,
     {{"foo\n", false}, {"bar baz\n", true}, {"foo baz\n", true}, {"baz\n", false}}},
    {{"-not", "foo"}, 2, {{"bar\n", true}, {"foo\n", false}}},
    {{"foo", "-or", "-not", "bar"},
     4,
     {{"foo bar\n", true}, {"baz\n", true}, {"bar\n", false}}},
    {{"(", "foo", "-or", "bar", ")", "-and", "baz"},
     7,
     {{"baz\n", false}, {"bar baz\n", true}, {"foo\n", false}}},
    {{"(", "(", "foo", ")", ")"}, 5, {{"foo\n", true}, {"bar\n", false}}},
    {{"(", "foo"}, 2, {{"foo\n", true}, {"bar\n", false}}},
    {{"foo", ")"}, 1, {{"foo\n", true}}},
    {{"-and"}, 1, {{"x -and y\n", true}, {"and\n", false}}},
    {{"a?c"}, 1, {{"abc\n", true}, {"axc\n", true}, {"ac\n", false}}},
    {{"c?"}, 1, {{"abc\n", true}, {"abc", false}, {"cd", true}}},
    {{"foo", "-a", "bar"}, 3, {{"foo bar\n", true}, {"foo\n", false}}},
    {{"foo", "-o", "bar"}, 3, {{"bar\n", true}, {"baz\n", false}}},
    {{"-!", "foo"}, 2, {{"bar\n", true}, {"foo\n", false}}},
    {{"-NOT", "(", "foo", ")"}, 1, {}},  // "(" cannot follow -NOT: see the errors
    {{"a", "-or", "b", "-and", "-not", "c", "-or", "(", "d", "-and", "e", ")"},
     12,
     {{"a\n", true}, {"a c\n", false}, {"d e\n", true}, {"b c d\n", false}}},
    {{""}, 1, {{"\n", true}, {"x", true}}},
    {{"*"}, 1, {{"\n", true}}},
    {{"abc\\"}, 1, {{"xabc*", true}, {"abc*\n", false}, {"abc\n", false}}},
    {{"[ab"}, 1, {{"xa", true}, {"x*", true}, {"ab\n", false}}},
};

TEST(expression, compiles_and_evaluates)
{
    for (const expression_case& c : cases) {
        std::string text;
        for (const std::string& w : c.words)
            text += w + " ";
        SCOPED_TRACE("words: " + text);
        compiled e(c.words);
        EXPECT_EQ(e.taken(), c.taken);
        if (c.lines.empty())
            continue;
        ASSERT_TRUE(e.ok) << "code " << e.error.code << " word " << e.error.word;
        for (const line_result& l : c.lines) {
            SCOPED_TRACE(std::string("line: ") + l.line);
            EXPECT_EQ(e.eval(l.line), l.match);
            // The reference starts from the tokens already compiled, so it confirms the check and
            // the evaluation; how words become tokens is tested by the table alone.
            reference_outcome r = reference_eval(e.tokens, l.line, std::strlen(l.line));
            EXPECT_FALSE(r.refused);
            EXPECT_EQ(r.value, l.match);
        }
    }
}

struct error_case {
    std::vector<std::string> words;
    int code;
    const char* word;
};

// The word is the one at which the check stops, or the empty string when the words run out, as
// after foo -and. A lone -and is a valid pattern in the cases above, but with foo behind it the
// check refuses foo.
const error_case errors[] = {
    {{"foo", "(", "bar", ")"}, 1, "("},
    {{"-and", "foo"}, 0, "foo"},
    {{"-or", "-not", "x"}, 9, "-not"},
    {{"-and", "(", "x", ")"}, 1, "("},
    {{")", "foo"}, 255, ")"},
    {{"foo", "-and"}, 255, ""},
    {{"foo", "-or"}, 255, ""},
    {{"-not"}, 255, ""},
    {{"("}, 255, ""},
    {{"(", ")"}, 255, ")"},
    {{"-not", "(", "foo", ")"}, 255, "("},
    {{"foo", "-and", ")", "x"}, 255, ")"},
    {{}, 255, ""},
    // The first refusal in reading order wins.
    {{"a", "(", "b", ")", "-and"}, 1, "("},
};

TEST(expression, errors_are_found_before_any_line)
{
    for (const error_case& c : errors) {
        std::string text;
        for (const std::string& w : c.words)
            text += w + " ";
        SCOPED_TRACE("words: " + text);
        compiled e(c.words);
        ASSERT_FALSE(e.ok);
        EXPECT_EQ(e.error.code, c.code);
        EXPECT_STREQ(e.error.word, c.word);
        // The text is 10 bytes long with its newline. What it says must not matter, since the
        // refusal comes from the words.
        reference_outcome r = reference_eval(e.tokens, "a b foo x\n", 10);
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(r.code, c.code);
        EXPECT_STREQ(r.word, c.word);
    }
}

TEST(expression, required_needles)
{
    struct row {
        std::vector<std::string> words;
        bool filtered;
        std::vector<std::string> needles;
    };
    // An -and needs the needles of one side only, here the longer: barbaz, not foo. An -or needs
    // those of both sides, so a -not on one side leaves nothing to filter by. Within a pattern the
    // longest literal run counts, yz in [a-c]x*yz, and the first among equals, a in a?c. Two
    // alternatives are still filtered; five are not.
    const row rows[] = {
        {{"foo"}, true, {"foo"}},
        {{"foo", "-and", "barbaz"}, true, {"barbaz"}},
        {{"foo", "-or", "bar"}, true, {"foo", "bar"}},
        {{"-not", "foo"}, false, {}},
        {{"foo", "-or", "-not", "bar"}, false, {}},
        {{"foo", "-and", "-not", "bar"}, true, {"foo"}},
        {{"[a-c]x*yz"}, true, {"yz"}},
        {{"a?c"}, true, {"a"}},
        {{"?"}, false, {}},
        {{""}, false, {}},
        {{"(", "a", "-or", "b", ")", "-and", "cc"}, true, {"cc"}},
        {{"a", "-or", "b", "-or", "c", "-or", "d", "-or", "e"}, false, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.words.empty() ? "" : r.words[0]);
        compiled e(r.words);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.expression.filtered, r.filtered);
        if (r.filtered) {
            EXPECT_EQ(e.expression.required, r.needles);
        }
    }
}

// Random word lists (any mix of operators, groups and patterns, most of
// them malformed) against the plain recursive evaluation.
TEST(expression, agrees_with_reference_on_random_expressions)
{
    // The fixed seed gives the same lists on every run, so a failure can be repeated.
    std::mt19937 rng(42);
    const char* vocabulary[] = {"(", ")", "-not", "-AND", "-or", "-a", "-o", "-!", "a", "b",
                                "ab", "a*b", "?", "[ab]", "b\\", "x", ""};
    const char* lines[] = {"a\n", "ab\n", "b", "xa b\n", "ba\n", "\n", "a*b\n", "zzz"};
    size_t vocabulary_size = sizeof vocabulary / sizeof vocabulary[0];
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> words;
        // From 0 to 8 words, so the empty list occurs too.
        for (size_t n = rng() % 9; n > 0; --n)
            words.push_back(vocabulary[rng() % vocabulary_size]);
        compiled e(words);
        std::string text;
        for (const std::string& w : words)
            text += w + " ";
        for (const char* line : lines) {
            reference_outcome r = reference_eval(e.tokens, line, std::strlen(line));
            ASSERT_EQ(r.refused, !e.ok) << text;
            if (r.refused) {
                ASSERT_EQ(r.code, e.error.code) << text;
                ASSERT_STREQ(r.word, e.error.word) << text;
                // A refusal holds for every line, and eval must not run on an expression that was
                // not prepared.
                break;
            }
            ASSERT_EQ(r.value, e.eval(line)) << text << " on " << line;
        }
    }
}

TEST(expression, deep_nesting_needs_no_deep_recursion)
{
    std::vector<std::string> words;
    // One stack frame for each parenthesis could exhaust the stack at this depth. The recursive
    // reference is not called here.
    const int depth = 200000;
    for (int i = 0; i < depth; ++i)
        words.push_back("(");
    words.push_back("needle");
    for (int i = 0; i < depth; ++i)
        words.push_back(")");
    compiled e(words);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.taken(), words.size());
    EXPECT_TRUE(e.eval("a needle\n"));
    EXPECT_FALSE(e.eval("a needl\n"));
}

TEST(expression, long_words_work)
{
    // 300 is more than a one-byte length can hold.
    std::string word(300, 'q');
    compiled e({word});
    ASSERT_TRUE(e.ok);
    EXPECT_TRUE(e.eval("x" + word + "y\n"));
    // One q too few: a comparison that stopped before the end of the word would match here.
    EXPECT_FALSE(e.eval(word.substr(1) + "\n"));
}

} // namespace
