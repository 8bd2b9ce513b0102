/*
 * Checks the planned needle search and the byte counter against simple versions of the same work.
 * The search tests build random haystacks and needles, plan each needle with plan_needle, pass the
 * plan to find_needle and compare the result with std::string::find. Folded searches are compared
 * with a plain search over an upper-cased copy. The generators have fixed seeds, so a reported
 * round can be reproduced.
 */
#include "support/byte_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

const char* plain_find(const std::string& hay, const std::string& needle)
{
    size_t at = hay.find(needle);
    return at == std::string::npos ? nullptr : hay.data() + at;
}

TEST(find_needle, agrees_with_plain_search)
{
    std::mt19937 rng(5);
    // Three draws in four take one of the first three letters, so partial matches are frequent;
    // the rest take any entry. NUL is included because both searches go by length, not by
    // terminator.
    const char alphabet[] = {'a', 'b', 'i', 'n', 't', '\n', '\0', 'Z', '\xE0'};
    for (int round = 0; round < 20000; ++round) {
        std::string hay;
        // Long enough at times for the wide steps of the vector loop.
        for (size_t n = rng() % (round % 10 == 0 ? 3000 : 300); n > 0; --n)
            hay += alphabet[rng() % 4 == 0 ? rng() % sizeof alphabet : rng() % 3];
        std::string needle;
        for (size_t n = 1 + rng() % 6; n > 0; --n)
            needle += alphabet[rng() % 4 == 0 ? rng() % sizeof alphabet : rng() % 3];
        // The strict size test keeps the remainder below from dividing by zero and the subtraction
        // from wrapping.
        if (rng() % 3 == 0 && hay.size() > needle.size()) {
            // Plant it, often near the end where the vector loop hands over.
            size_t at = rng() % 2 ? hay.size() - needle.size() : rng() % (hay.size() - needle.size());
            hay.replace(at, needle.size(), needle);
        }
        byte_needle plan;
        plan_needle(&plan, needle.data(), needle.size());
        ASSERT_LE(plan.rare1, plan.rare2);
        ASSERT_LT(plan.rare2, needle.size());
        ASSERT_LT(plan.rare3, needle.size());
        // Both sides are const char*, so this compares addresses: the first occurrence is
        // required, not just some equal text.
        ASSERT_EQ(find_needle(hay.data(), hay.size(), plan), plain_find(hay, needle))
            << "round " << round;
    }
}

std::string folded(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    return s;
}

TEST(find_needle, folded_needles_find_either_case)
{
    std::mt19937 rng(8);
    // Most entries pair up with another that differs only in bit 0x20, as the two cases of a
    // letter do: '@' and '`', '[' and '{', 0xC1 and 0xE1. A search that ignored that bit for every
    // byte would report false matches here.
    const char alphabet[] = {'a', 'B', 'z', 'Z', '@', '`', '[', '{', '_', '\x7F', '\xC1', '\xE1'};
    for (int round = 0; round < 20000; ++round) {
        std::string hay;
        for (size_t n = rng() % (round % 10 == 0 ? 2000 : 200); n > 0; --n)
            hay += alphabet[rng() % sizeof alphabet];
        std::string needle;
        for (size_t n = 1 + rng() % 4; n > 0; --n)
            needle += alphabet[rng() % sizeof alphabet];
        // With folding on, the plan is given the needle already in upper case; the haystack is
        // passed unfolded.
        std::string upper = folded(needle);
        byte_needle plan;
        plan_needle(&plan, upper.data(), upper.size(), true);
        ASSERT_LT(plan.rare3, upper.size());
        std::string folded_hay = folded(hay);
        const char* want = plain_find(folded_hay, upper);
        const char* got = find_needle(hay.data(), hay.size(), plan);
        // The two pointers lead into different strings, so offsets are compared, with -1 for no
        // match.
        ASSERT_EQ(got == nullptr ? -1 : got - hay.data(), want == nullptr ? -1 : want - folded_hay.data())
            << "round " << round;
    }
    // A lower-case byte can never be the fold of anything.
    byte_needle lower;
    plan_needle(&lower, "a", 1, true);
    EXPECT_EQ(find_needle("aA", 2, lower), nullptr);
}

TEST(find_needle, edges)
{
    byte_needle empty;
    plan_needle(&empty, "", 0);
    const char* hay = "abc";
    // An empty needle is found at the very start.
    EXPECT_EQ(find_needle(hay, 3, empty), hay);
    byte_needle longer;
    plan_needle(&longer, "abcd", 4);
    EXPECT_EQ(find_needle(hay, 3, longer), nullptr);
    std::string big(100000, 'x');
    big += "needle";
    byte_needle n;
    plan_needle(&n, "needle", 6);
    EXPECT_EQ(find_needle(big.data(), big.size(), n), big.data() + 100000);
    // The needle takes bytes 100000 to 100005. One byte less cuts off its last letter, so a match
    // would mean reading beyond the given size.
    EXPECT_EQ(find_needle(big.data(), big.size() - 1, n), nullptr);
}

TEST(count_byte, agrees_with_a_loop)
{
    std::mt19937 rng(11);
    // Covers the empty input, sizes on either side of 16 and 32, and runs of many blocks.
    for (size_t size : {0u, 1u, 15u, 16u, 31u, 33u, 1000u, 8191u, 9000u, 100000u}) {
        std::string s(size, 'a');
        for (char& c : s)
            c = rng() % 3 == 0 ? '\n' : 'x';
        size_t want = 0;
        for (char c : s)
            want += c == '\n';
        EXPECT_EQ(count_byte(s.data(), s.size(), '\n'), want) << size;
    }
    // More than 255 blocks of all-matching bytes: the lane counters must not wrap.
    std::string all(32 * 600 + 7, '\n');
    EXPECT_EQ(count_byte(all.data(), all.size(), '\n'), all.size());
}

} // namespace
