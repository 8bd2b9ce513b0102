/*
 * Checks the search for matching lines in a block of text against slow and simple reference
 * versions. An expression_of compiles and prepares the words, scan_lines hands the matching lines
 * to a callback, and plain_scan finds the same lines one by one with the recursive evaluation. The
 * later part sends the matches on to a context_printer, which adds the lines around them, and cuts
 * the text into blocks to see that its state carries over. The random generators have fixed seeds,
 * so a failing round comes back on the next run.
 */
#include "search/line_search.h"
#include "support/char_class.h"
#include "tests/reference/expr_reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace search;

namespace {

// A line as reported, with its line feed if it had one. The defaulted comparison lets whole lists
// of lines be compared at once.
struct found {
    std::string line;
    uint64_t number;
    bool operator==(const found&) const = default;
};

struct collector {
    std::vector<found> lines;
    // The number of lines after which the callback asks for a stop; the default lets the scan run
    // to its end.
    size_t stop_after = SIZE_MAX;
};

// Copies the line, so the result does not depend on the scanned buffer. The line that reaches the
// limit is still kept: with stop_after at 1 the first line is stored and 1 < 1 then returns false.
bool collect(void* context, const char* line, size_t length, uint64_t number)
{
    auto c = static_cast<collector*>(context);
    c->lines.push_back({std::string(line, length), number});
    return c->lines.size() < c->stop_after;
}

// Holds an expression together with what it points to. The words point into storage and the
// destructor frees the tokens, so an object must not be copied: two of them would free the same
// tokens.
struct expression_of {
    std::vector<std::string> storage;
    std::vector<char*> words;
    expr_token* tokens;
    search_expression expression;
    // The expression is prepared only when this is true; otherwise it must not be scanned with.
    bool ok;

    explicit expression_of(std::vector<std::string> w, bool fold = false,
                           const char_codes* codes = nullptr)
        : storage(std::move(w))
    {
        // When matching goes by characters, folding is settled by the flag inside the codes, and
        // the words must reach the compiler unchanged.
        if (codes != nullptr)
            fold = false;
        // Folding happens in place before the pointer is taken. The vector gets no further
        // strings, so the pointers stay good.
        for (std::string& s : storage) {
            if (fold)
                for (char& c : s)
                    c = static_cast<char>(fold_upper(static_cast<unsigned char>(c)));
            words.push_back(s.data());
        }
        // Ends the list with a null pointer, in the manner of argv; the count passed below does
        // not include it.
        words.push_back(nullptr);
        tokens = compile_expression(static_cast<int>(storage.size()), words.data());
        expr_error error;
        ok = check_expression(tokens, &error);
        if (ok && codes != nullptr)
            prepare_char_expression(tokens, &expression, *codes);
        else if (ok)
            prepare_expression(tokens, &expression, fold);
    }
    ~expression_of() { std::free(tokens); }
};

// What a plain loop over the lines finds, by the recursive evaluation.
std::vector<found> plain_scan(const expr_token* tokens, const std::string& text,
                              const std::string& match_text, uint64_t first,
                              const word_matcher& matcher = nullptr)
{
    std::vector<found> out;
    uint64_t number = first;
    // The number goes up once a line, matching or not, while start is moved at the end of the
    // body.
    for (size_t start = 0; start < text.size(); ++number) {
        size_t nl = text.find('\n', start);
        // The line feed belongs to the line, so a word that ends in one can match. A last line
        // without a feed runs to the end of the text.
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        // Matching reads match_text and the result is cut from text at the same offsets, so both
        // must be equally long. That lets a folded copy be searched while the original line is
        // reported.
        if (reference_eval(tokens, match_text.data() + start, end - start, matcher).value)
            out.push_back({text.substr(start, end - start), number});
        start = end;
    }
    return out;
}

// Changes byte for byte and keeps the length, as plain_scan needs.
std::string folded(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = static_cast<char>(fold_upper(static_cast<unsigned char>(c)));
    return out;
}

TEST(scan_lines, numbers_and_last_line_without_feed)
{
    expression_of e({"foo"});
    ASSERT_TRUE(e.ok);
    // Numbering starts at 10, so the lines are foo 10, bar 11, an empty one 12, xfoo 13 and foo
    // 14. The lines that do not match, and the empty one, still use up a number.
    std::string text = "foo\nbar\n\nxfoo\nfoo";
    collector c;
    scan_result r = scan_lines(e.expression, text.data(), text.size(), nullptr, 10, true,
                               {collect, &c});
    EXPECT_EQ(r.matches, 3u);
    EXPECT_FALSE(r.stopped);
    std::vector<found> want = {{"foo\n", 10}, {"xfoo\n", 13}, {"foo", 14}};
    EXPECT_EQ(c.lines, want);
}

TEST(scan_lines, a_needle_across_lines_is_no_match)
{
    // The bytes of this word do stand in the text, but across the end of a line.
    expression_of e({"o\nb"});
    ASSERT_TRUE(e.ok);
    std::string text = "foo\nbar\n";
    collector c;
    EXPECT_EQ(scan_lines(e.expression, text.data(), text.size(), nullptr, 1, true,
                         {collect, &c}).matches, 0u);
    expression_of end_of_line({"o\n"});
    EXPECT_EQ(scan_lines(end_of_line.expression, text.data(), text.size(), nullptr, 1, true,
                         {collect, &c}).matches, 1u);
}

TEST(scan_lines, sink_can_stop_the_scan)
{
    expression_of e({"a"});
    std::string text = "a\na\na\n";
    collector c;
    c.stop_after = 1;
    scan_result r = scan_lines(e.expression, text.data(), text.size(), nullptr, 1, false,
                               {collect, &c});
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0].number, 0u);  // numbers only when asked for
}

TEST(scan_lines, agrees_with_plain_line_loop)
{
    std::mt19937 rng(99);
    // Words, wildcards, operators and brackets in random order, so many rounds give no valid
    // expression. "[" and "{" lie 0x20 apart like a capital and its small letter, and a careless
    // fold would take one for the other.
    const char* vocabulary[] = {"ab", "b", "ba*", "a?b", "[ab]c", "-not", "-and", "-or", "(",
                                ")", "c", "A", "x\\", "", "\n", "b\nc", "_{", "[", "Ab"};
    // The line feed is listed twice to get more and shorter lines. Zero and E0 make sure that a
    // line may hold bytes other than ASCII text.
    const char bytes[] = {'a', 'b', 'c', 'A', 'B', '\n', '\n', ' ', '\0', '*', '\xE0', 'x',
                          '_', '{', '['};
    size_t vocabulary_size = sizeof vocabulary / sizeof vocabulary[0];
    int checked = 0;
    for (int round = 0; round < 5000; ++round) {
        std::vector<std::string> words;
        for (size_t n = 1 + rng() % 6; n > 0; --n)
            words.push_back(vocabulary[rng() % vocabulary_size]);
        bool fold = rng() % 2 == 0;
        expression_of e(words, fold);
        if (!e.ok)
            continue;
        std::string text;
        for (size_t n = rng() % 200; n > 0; --n)
            text += bytes[rng() % sizeof bytes];
        std::string match_text = fold ? folded(text) : text;
        // As long as the text, and handed to scan_lines only when case is folded.
        std::string fold_space(text.size(), '?');
        bool numbered = rng() % 2 == 0;
        collector c;
        scan_result r = scan_lines(e.expression, text.data(), text.size(),
                                   fold ? fold_space.data() : nullptr, 1, numbered, {collect, &c});
        std::vector<found> want = plain_scan(e.tokens, text, match_text, 1);
        // Without numbering, scan_lines reports 0 for each line, so the expected numbers are
        // cleared before comparing.
        if (!numbered)
            for (found& f : want)
                f.number = 0;
        ASSERT_EQ(c.lines, want) << "expression of " << words.size() << " words, round " << round;
        ASSERT_EQ(r.matches, want.size());
        ++checked;
    }
    // Rounds with an invalid expression were skipped. This keeps the test from passing when hardly
    // any round got through.
    EXPECT_GT(checked, 1000);
}

// Words matched by characters: the needles in each code pick the same
// lines as matching every line.
TEST(scan_lines, by_characters_agrees_with_plain_line_loop)
{
    std::mt19937 rng(5);
    const char* vocabulary[] = {"ア", "\\\\", "L", "a", "?", "猫*", "[ぁ-ん]", "丂", "-not",
                                "-and", "-or", "(", ")", "ａ", "∵", "アL", "aL", "猫ア"};
    // Shift-JIS, EUC and JIS bytes that trip byte matching: ソ, 猫, ア, ぁ,
    // 丂 in EUC, JIS escapes, ∵ in its NEC form.
    const char* pieces[] = {"\x83\x5c", "\x94\x4c", "\x83\x41", "\x82\x9f", "\xa5\xa2",
                            "\xa4\xa1", "\x8f\xb0\xa1", "\x1b$B", "\x1b(B", "%\"", "L", "a",
                            "A", "\\", "\n", "\x87\x9a", "\x82\x81"};
    const kanji_code codes[] = {kc_sjis, kc_euc, kc_utf8, kc_jis};
    int checked = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> words;
        for (size_t n = 1 + rng() % 5; n > 0; --n)
            words.push_back(vocabulary[rng() % std::size(vocabulary)]);
        // The words are UTF-8, as this source is, whatever code the text is taken to be in.
        char_codes c{kc_utf8, codes[rng() % 4], rng() % 2 == 0};
        expression_of e(words, false, &c);
        if (!e.ok)
            continue;
        std::string text;
        for (size_t n = rng() % 40; n > 0; --n)
            text += pieces[rng() % std::size(pieces)];
        // Compiles the word again on each call, which is slow but keeps the reference free of any
        // state from the expression under test.
        word_matcher by_chars = [&](const char* word, const char* line, size_t length) {
            char_word w;
            compile_char_word(word, c.word_code, c.fold, &w);
            return char_word_found(w, c.text_code, reinterpret_cast<const unsigned char*>(line), length);
        };
        collector found_lines;
        scan_result r = scan_lines(e.expression, text.data(), text.size(), nullptr, 1, true,
                                   {collect, &found_lines});
        // The text itself serves as match_text, since folding is done inside the compiled words.
        std::vector<found> want = plain_scan(e.tokens, text, text, 1, by_chars);
        ASSERT_EQ(found_lines.lines, want) << "round " << round << " code " << c.text_code;
        ASSERT_EQ(r.matches, want.size());
        // Adds the filtered flag instead of one a round, so the minimum below speaks of filtered
        // expressions and not of those merely compared.
        checked += e.expression.filtered;
    }
    EXPECT_GT(checked, 500);
}

TEST(scan_lines, counting_only_agrees_with_emitting)
{
    // Six lines, one with two hits that must count once, one empty and the last without a feed.
    // "foo" matches four of them and "-not foo" the other two.
    std::string text = "foo\nfoo foo\nbar\n\nxfoo\nfoo";
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"foo"}, {"foo", "-or", "bar"}, {"-not", "foo"}, {"f?o"}}) {
        expression_of e(words);
        collector c;
        uint64_t emitted = scan_lines(e.expression, text.data(), text.size(), nullptr, 1, false,
                                      {collect, &c}).matches;
        // A null callback asks for the count alone. With nobody to ask for a stop, stopped must
        // stay false.
        scan_result counted = scan_lines(e.expression, text.data(), text.size(), nullptr, 1, false,
                                         {nullptr, nullptr});
        EXPECT_EQ(counted.matches, emitted) << words[0];
        EXPECT_EQ(counted.matches, c.lines.size());
        EXPECT_FALSE(counted.stopped);
    }
}

// ---- lines around matches --------------------------------------------------------

struct kind_line {
    line_kind kind;
    std::string line;
    uint64_t number;
    bool operator==(const kind_line&) const = default;
};

// A separator due only if something was printed before the stream is
// none here: each stream stands alone. It comes once, first.
bool collect_kind(void* context, line_kind kind, const char* line, size_t length, uint64_t number)
{
    auto lines = static_cast<std::vector<kind_line>*>(context);
    if (kind == lk_maybe_separator) {
        EXPECT_TRUE(lines->empty());
        return true;
    }
    lines->push_back({kind, std::string(line, length), number});
    return true;
}

// Line i is printed when a match lies in [i - after, i + before]; a
// separator stands before a printed line whose line before is not printed,
// unless nothing was printed before it.
std::vector<kind_line> plain_context(const std::vector<std::string>& lines,
                                     const std::vector<bool>& matching, size_t before, size_t after)
{
    std::vector<kind_line> out;
    bool any = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        bool printed = false;
        for (size_t m = i >= after ? i - after : 0; m <= i + before && m < lines.size(); ++m)
            printed = printed || matching[m];
        if (!printed)
            continue;
        bool previous = false;
        // The same test for line i - 1, worked out afresh instead of remembered, so that it stays
        // a direct reading of the rule. The first line has no line before it and skips the loop.
        for (size_t m = i >= after + 1 ? i - after - 1 : 0; i > 0 && m <= i - 1 + before && m < lines.size(); ++m)
            previous = previous || matching[m];
        if (any && !previous)
            out.push_back({lk_separator, "", 0});
        out.push_back({matching[i] ? lk_match : lk_context, lines[i], i + 1});
        any = true;
    }
    return out;
}

TEST(context_printer, agrees_with_the_plain_rule_however_the_stream_is_cut)
{
    std::mt19937 rng(17);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> lines;
        std::vector<bool> matching;
        std::string text;
        for (size_t n = rng() % 30; n > 0; --n) {
            // Only a hit contains an x, so the expression "x" matches exactly the lines marked
            // here.
            bool hit = rng() % 5 == 0;
            std::string line(1, hit ? 'x' : 'y');
            line.append(rng() % 3, 'z');
            line.push_back('\n');
            lines.push_back(line);
            matching.push_back(hit);
            text += lines.back();
        }
        if (!lines.empty() && rng() % 4 == 0) {  // a last line without its line feed
            lines.back().pop_back();
            text.pop_back();
        }
        uint32_t before = rng() % 4;
        uint32_t after = rng() % 4;
        expression_of e({"x"});
        // Blocks cut at random line ends; history as short as the rule allows, or all.
        std::vector<size_t> cuts{0};
        // Collects the ends of blocks. A cut falls after about one line in three and surely after
        // the last, so the blocks cover the text without a gap. With no lines the list holds just
        // 0 and no block is scanned.
        for (size_t at = 0, i = 0; i < lines.size(); ++i) {
            at += lines[i].size();
            if (rng() % 3 == 0 || i + 1 == lines.size())
                cuts.push_back(at);
        }
        bool short_history = rng() % 2 == 0;
        std::vector<kind_line> got;
        // Lives outside the loop, as it carries what the printer knows from one block to the next.
        context_state state;
        context_printer c{before, after, {collect_kind, &got}, &state};
        uint64_t number = 1;
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            const char* block = text.data() + cuts[k];
            size_t size = cuts[k + 1] - cuts[k];
            const char* history = text.data();
            if (short_history) {
                // Steps back by as many lines as may be printed before a match, or to the start of
                // the text. The byte before history is the feed of the line above, so line_start
                // from there finds where that line begins.
                history = block;
                for (uint32_t i = 0; i < before && history > text.data(); ++i)
                    history = text.data() +
                              line_start(text.data(), 0, static_cast<size_t>(history - text.data()) - 1);
            }
            // The order is fixed: open the block, let the scan report its matches to the printer,
            // then close it. The number given to both calls is that of the block's first line.
            context_block_begin(c, history, block, size, number, true);
            scan_lines(e.expression, block, size, nullptr, number, true, {context_match, &c});
            context_block_end(c);
            // A last line without a feed is not counted, which does no harm because no block
            // follows it.
            number += count_lines(block, block + size);
        }
        ASSERT_EQ(got, plain_context(lines, matching, before, after))
            << "round " << round << " before " << before << " after " << after;
    }
}

TEST(count_lines, counts_feeds)
{
    // Three feeds, though there are four lines: the "c" at the end has none.
    std::string s = "a\n\nb\nc";
    EXPECT_EQ(count_lines(s.data(), s.data() + s.size()), 3u);
    EXPECT_EQ(count_lines(s.data(), s.data()), 0u);
}

} // namespace
