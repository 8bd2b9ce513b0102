/*
 * Runs command-line words through parse_option and number texts through parse_number, and compares
 * the results with fixed expectations. parse_option gets an option table and a null-terminated
 * array whose first entry is the word examined. It returns a character standing for the option, 0
 * for a word that is no option, or option_error; the details come back in an option_result.
 */
#include "search/options.h"
#include "support/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct parse_case {
    std::vector<const char*> words;  // the word examined, then what follows it
    int result;
    // Following words taken as the argument; 0 on errors, even when the argument is what was
    // missing.
    int used;
    int32_t value;            // checked for numbers, characters and help
    const char* message;      // checked for errors
};

constexpr const char* unknown = "'%s' unknown option\n";
constexpr const char* no_argument = "No argument '%s'.\n";

// Extra characters after a long name are accepted, but a shortened name such as "-dep" or another
// case such as "-AND" is not. In "-depth3" the 3 is ignored and the number comes from the next
// word, 5.
const parse_case cases[] = {
    {{"-d", "3"}, 'd', 1, 3, nullptr},
    {{"-depth", "3"}, 'd', 1, 3, nullptr},
    {{"-depth3", "5"}, 'd', 1, 5, nullptr},
    {{"-orange"}, 'o', 0, 'o', nullptr},
    {{"-nothing"}, '!', 0, '!', nullptr},
    {{"-dep"}, option_error, 0, 0, unknown},
    {{"-AND"}, option_error, 0, 0, unknown},
    {{"-Depth", "1"}, option_error, 0, 0, unknown},
    {{"-and"}, 'a', 0, 'a', nullptr},
    {{"-h"}, option_error, 0, 0, unknown},
    {{"-dn", "1"}, option_error, 0, 0, unknown},
    {{"-x"}, option_error, 0, 0, unknown},
    {{"-d"}, option_error, 0, 0, no_argument},
    {{"-depth"}, option_error, 0, 0, no_argument},
    {{"-d", "-5"}, 'd', 1, -5, nullptr},
    {{"-d", "1K"}, 'd', 1, 1024, nullptr},
    {{"("}, 0, 0, 0, nullptr},
    {{"file.txt"}, 0, 0, 0, nullptr},
    {{"-?"}, '?', 0, '?', nullptr},
    {{"-help"}, '?', 0, '?', nullptr},
    {{"--"}, '?', 0, '-', nullptr},
    {{"--help"}, '?', 0, '-', nullptr},
    {{"-"}, '?', 0, 0, nullptr},
    {{"-^"}, '?', 0, '^', nullptr},
    {{"-i"}, 'i', 0, 'i', nullptr},
    {{"-@"}, '@', 0, '@', nullptr},
    {{"-go-symlink"}, '@', 0, '@', nullptr},
};

TEST(parse_option, table_of_words)
{
    for (const parse_case& c : cases) {
        std::vector<char*> argv;
        for (const char* w : c.words)
            argv.push_back(const_cast<char*>(w));
        argv.push_back(nullptr);
        SCOPED_TRACE(std::string("word ") + c.words[0]);
        // No case expects -1 or 12345, so a used that was never set fails, and a value written for
        // a non-option shows.
        option_result r{-1, 12345, nullptr};
        int got = parse_option(search::option_table, argv.data(), &r);
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(r.used, c.used);
        if (c.message != nullptr) {
            EXPECT_STREQ(r.word, c.message);
        } else if (got != 0) {
            EXPECT_EQ(r.value, c.value);
        } else {
            EXPECT_EQ(r.value, 12345);  // a non-option leaves value alone
        }
    }
}

TEST(parse_option, string_argument_points_at_the_next_word)
{
    // The argument is taken even though it starts with a dash. The result points into argv and
    // holds no copy, so the word must outlive it.
    char f[] = "-f", pattern[] = "-*.c";
    char* argv[] = {f, pattern, nullptr};
    option_result r{};
    EXPECT_EQ(parse_option(search::option_table, argv, &r), 'f');
    EXPECT_EQ(r.word, pattern);
    EXPECT_EQ(r.used, 1);
}

// Only the first character of the argument counts: 0xE0 gives -32, whether or not plain char is
// signed.
TEST(parse_option, character_kind_is_sign_extended)
{
    const char* const table[] = {"v", "u %s\n", "x?char:ch:a character", nullptr};
    char x[] = "-x", arg[] = "\xE0z";
    char* argv[] = {x, arg, nullptr};
    option_result r{};
    EXPECT_EQ(parse_option(table, argv, &r), 'x');
    EXPECT_EQ(r.value, static_cast<int32_t>(static_cast<signed char>('\xE0')));
}

TEST(parse_number, table)
{
    struct row {
        const char* text;
        int32_t value;
    };
    // Parsing stops at the first character that does not fit: "08" is octal and ends at the 8,
    // giving 0, and "1.5K" gives 1 without reaching its suffix. In "0x1B" the B is a digit, not a
    // suffix. Results keep their low 32 bits, so 2G wraps to INT32_MIN and 1T to 0.
    const row rows[] = {
        {"12", 12}, {"-12", -12}, {"+7", 7}, {"0x1F", 31}, {"0x1f", 31}, {"017", 15},
        {"08", 0}, {"0b101", 5}, {"0X10", 0}, {"0B1", 0}, {"4k", 4096}, {"4K", 4096},
        {"1M", 1048576}, {"5B", 5}, {"010k", 8192}, {"0x1K", 1024}, {"0x1B", 27},
        {"1.5K", 1}, {"abc", 0}, {"", 0}, {"-", 0}, {"0x", 0}, {"-0x10", -16},
        {"2G", INT32_MIN}, {"1T", 0}, {"65536", 65536}, {"4294967297", 1},
    };
    for (const row& r : rows)
        EXPECT_EQ(parse_number(r.text), r.value) << r.text;
}

} // namespace
