/*
 * Checks the string helpers declared in support/text.h against fixed expectations, including the
 * end pointers that the copying functions return. Sorting is tested on short hand-written lists
 * and then on random ones, where a plain Shell sort defined here supplies the expected order. Both
 * sorts receive the same pointers, and their results are compared as text.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(text, compare_nocase_is_an_equality_test)
{
    EXPECT_EQ(compare_nocase("-and", "-AND"), 0);
    EXPECT_EQ(compare_nocase("-an", "-AND"), 1);
    EXPECT_EQ(compare_nocase("-AND", "-an"), 1);
    EXPECT_EQ(compare_nocase("", ""), 0);
    EXPECT_EQ(compare_nocase("-NoT", "-not"), 0);
    // These two differ only in bit 0x20, as a letter's two cases do, so folding by that bit alone
    // would fail here.
    EXPECT_EQ(compare_nocase("[", "{"), 1);  // only letters fold
}

TEST(text, char_index_and_skip_past)
{
    EXPECT_EQ(char_index("?-^", '-'), 1);
    EXPECT_EQ(char_index("?-^", 'x'), -1);
    // The terminator can be found too, at the index equal to the length.
    EXPECT_EQ(char_index("?-^", '\0'), 3);
    EXPECT_EQ(char_index("", '\0'), 0);
    EXPECT_STREQ(skip_past("depth:depth#:subdirectory depth limit", ':'),
                 "depth#:subdirectory depth limit");
    // Held in a variable because the next check compares addresses, and equal literals need not
    // share one.
    const char* abc = "abc";
    EXPECT_EQ(skip_past(abc, ':'), abc + 3);
}

TEST(text, copies_return_their_terminator)
{
    char buffer[64];
    char* end = copy_to_end(buffer, "abc");
    EXPECT_EQ(end, buffer + 3);
    // The second copy overwrites the first terminator, so its end is buffer + 5 and stepping back
    // 5 reaches the start.
    EXPECT_STREQ(copy_to_end(end, "de") - 5, "abcde");
}

TEST(text, join_path)
{
    struct row {
        const char* dir;
        const char* name;
        const char* want;
    };
    const row rows[] = {
        {"a", "b", "a/b"},
        {"a/", "b", "a/b"},
        {"a", "//b", "a/b"},
        {"", "b", "b"},
        {"", "/b", "/b"},  // an absolute name stays absolute
        {"", "//b", "//b"},
        {"a", "", "a/"},
        {"a\\", "b", "a\\/b"},
        {".//", "x", ".//x"},
    };
    for (const row& r : rows) {
        char buffer[64];
        char* end = join_path(buffer, r.dir, r.name);
        EXPECT_STREQ(buffer, r.want) << r.dir << " + " << r.name;
        EXPECT_EQ(end, buffer + std::strlen(r.want));
    }
}

// The order of a Shell sort with gaps 2^k - 1, as first written.
void shell_sort(const char** a, size_t n)
{
    size_t g = 1;
    // Ends with g above n: for n = 5, g is 8 and the gaps are 7, 3, 1. For n = 0 the first gap is
    // 0 and nothing runs.
    while (g <= n)
        g *= 2;
    for (size_t h = g - 1; h > 0; h /= 2) {
        for (size_t i = 0; i + h < n; ++i) {
            // j is signed so that stepping below zero ends the loop.
            for (ptrdiff_t j = static_cast<ptrdiff_t>(i); j >= 0; j -= static_cast<ptrdiff_t>(h)) {
                auto x = reinterpret_cast<const unsigned char*>(a[j + h]);
                auto y = reinterpret_cast<const unsigned char*>(a[j]);
                while (*x != 0 && *x == *y) {
                    ++x;
                    ++y;
                }
                if (*x > *y)
                    break;
                std::swap(a[j], a[j + h]);
            }
        }
    }
}

TEST(text, sort_names_orders_unsigned_bytes)
{
    const char* names[] = {"b", "ab", "a", "B"};
    sort_names(names, 4);
    EXPECT_STREQ(names[0], "B");
    EXPECT_STREQ(names[1], "a");
    EXPECT_STREQ(names[2], "ab");
    EXPECT_STREQ(names[3], "b");

    // 0x81 sorts after 'z' (0x7A) only as an unsigned byte; as a signed char it would be negative
    // and come first.
    const char* high[] = {"x\x81", "xz", "x"};
    sort_names(high, 3);
    EXPECT_STREQ(high[0], "x");
    EXPECT_STREQ(high[1], "xz");
    EXPECT_STREQ(high[2], "x\x81");

    const char* one[] = {"only"};
    sort_names(one, 1);
    sort_names(one, 0);
    EXPECT_STREQ(one[0], "only");
}

TEST(text, sort_names_agrees_with_shell_sort)
{
    // The fixed seed repeats the same lists on each run, so a reported round can be reproduced.
    std::mt19937 rng(7);
    const char alphabet[] = {'a', 'b', 'B', '_', '.', '\x81', '\xE0', '\xFF'};
    for (int round = 0; round < 300; ++round) {
        size_t n = rng() % 40;
        std::vector<std::string> strings(n);
        for (std::string& s : strings)
            for (size_t k = rng() % 5; k > 0; --k)
                s += alphabet[rng() % sizeof alphabet];
        std::vector<const char*> fast, plain;
        for (const std::string& s : strings) {
            fast.push_back(s.c_str());
            plain.push_back(s.c_str());
        }
        sort_names(fast.data(), n);
        shell_sort(plain.data(), n);
        for (size_t i = 0; i < n; ++i)
            ASSERT_STREQ(fast[i], plain[i]) << "round " << round << " index " << i;
    }
}

} // namespace
