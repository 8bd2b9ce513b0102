/*
 * Checks how command words are read against a table of option descriptions. parse_option examines
 * one word, returns a code and fills in a result that says how many following words were used.
 * scan_words goes over a whole argument vector, hands each option to a callback and closes up the
 * words that stay. parse_number turns the text of a numeric argument into 32 bits.
 */
#include "support/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct parse_case {
    std::vector<const char*> words;  // the word examined, then what follows it
    int result;
    int used;
    int32_t value;            // checked for numbers, characters and help
    const char* message;      // checked for errors
};

// A table shaped like the search program's, which the examples of the
// option syntax are written for.
const char* const table_like_search[] = {
    "1.0.2 a table for the tests",
    "Usage: %s [option] { <expr> } {file | directory}...\n",
    "f$file-name:file:search target file name pattern",
    "s$skip-dir:dir:search skip subdirectory",
    "d#depth:depth#:subdirectory depth limit",
    "a and:str:<str> and matching",
    "o or:str:<str> or matching",
    "! not:str:<str> not matching",
    "i ignore-case::ignore upper/lower char case",
    "l list-file::display match file list",
    "@ go-symlink::search of symbolic-link file",
    "n number::display line number",
    "c count::display total HIT line count",
    "? help::display this message",
    nullptr,
};

// Errors are compared with the bare format: parse_option leaves the %s in place and does not fill
// in the word.
constexpr const char* unknown = "'%s' unknown option\n";
constexpr const char* no_argument = "No argument '%s'.\n";

// After one dash a word may run on past an option's name, so -orange is o, and -depth3 5 gives 5
// because the 3 is not taken as the argument. A shortened name such as -dep is an error, and so is
// -dn, as letters do not combine. After two dashes the name must match exactly, so --depth3 and
// --depth=3 fail. An argument may itself begin with a dash, as in -d -5. --help and -help both
// return '?', but their values differ: '-' and '?'.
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
    {{"--"}, option_end, 0, '-', nullptr},
    {{"--help"}, '?', 0, '-', nullptr},
    {{"--version"}, '?', 0, '-', nullptr},
    {{"--count"}, 'c', 0, 'c', nullptr},
    {{"--depth", "3"}, 'd', 1, 3, nullptr},
    {{"--ignore-case"}, 'i', 0, 'i', nullptr},
    {{"--c"}, option_error, 0, 0, unknown},
    {{"--numbers"}, option_error, 0, 0, unknown},
    {{"--depth3"}, option_error, 0, 0, unknown},
    {{"--depth=3"}, option_error, 0, 0, unknown},
    {{"--helpme"}, option_error, 0, 0, unknown},
    {{"--depth"}, option_error, 0, 0, no_argument},
    {{"-"}, 0, 0, 0, nullptr},
    {{"-^"}, '?', 0, '^', nullptr},
    {{"-i"}, 'i', 0, 'i', nullptr},
    {{"-@"}, '@', 0, '@', nullptr},
    {{"-go-symlink"}, '@', 0, '@', nullptr},
};

TEST(parse_option, table_of_words)
{
    for (const parse_case& c : cases) {
        std::vector<char*> argv;
        // The words are string literals, so parse_option must only read them.
        for (const char* w : c.words)
            argv.push_back(const_cast<char*>(w));
        // The closing null is what shows that -d as the last word has no argument.
        argv.push_back(nullptr);
        SCOPED_TRACE(std::string("word ") + c.words[0]);
        // Values that no case expects, so a field left unset shows up: used must become 0 even for
        // a word that is no option.
        option_result r{-1, 12345, nullptr};
        int got = parse_option(table_like_search, argv.data(), &r);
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
    char f[] = "-f", pattern[] = "-*.c";
    char* argv[] = {f, pattern, nullptr};
    option_result r{};
    EXPECT_EQ(parse_option(table_like_search, argv, &r), 'f');
    // Compares addresses, not text: the result must point at the caller's own word, even one that
    // begins with a dash.
    EXPECT_EQ(r.word, pattern);
    EXPECT_EQ(r.used, 1);
}

TEST(parse_option, character_kind_is_sign_extended)
{
    const char* const table[] = {"v", "u %s\n", "x?char:ch:a character", nullptr};
    char x[] = "-x", arg[] = "\xE0z";
    char* argv[] = {x, arg, nullptr};
    option_result r{};
    EXPECT_EQ(parse_option(table, argv, &r), 'x');
    // The byte E0 is 224, which as a signed char is -32; the z after it is ignored.
    EXPECT_EQ(r.value, static_cast<int32_t>(static_cast<signed char>('\xE0')));
}

TEST(scan_words, keeps_the_words_the_options_leave_in_order)
{
    std::vector<std::string> words = {"prog", "a", "-n", "b", "-d", "3", "-and", "-x", "c"};
    std::vector<char*> vector;
    for (std::string& w : words)
        vector.push_back(w.data());
    vector.push_back(nullptr);
    std::string seen;
    int kept = scan_words(table_like_search, vector.data(),
                          [&](int code, const option_result& r, const char* word) {
                              seen += std::string(word) + "=" + std::to_string(code) + "," +
                                      std::to_string(r.used) + " ";
                              // Returning true keeps the option word in the vector; false drops it
                              // along with the words it used.
                              return code == 'a';  // the operators stay with the words
                          });
    // The count includes the program name: prog, a, b, -and and c stay, while -n, -x and the pair
    // -d 3 go.
    EXPECT_EQ(kept, 5);
    EXPECT_STREQ(vector[1], "a");
    EXPECT_STREQ(vector[2], "b");
    EXPECT_STREQ(vector[3], "-and");
    EXPECT_STREQ(vector[4], "c");
    EXPECT_EQ(vector[5], nullptr);
    // The callback also gets errors, here -x with code -7, but not plain words; 110, 100 and 97
    // are the letters n, d and a.
    EXPECT_EQ(seen, "-n=110,0 -d=100,1 -and=97,0 -x=-7,0 ");
}

TEST(scan_words, keeps_every_word_after_two_dashes)
{
    std::vector<std::string> words = {"prog", "-n", "--", "-n", "--count", "-", "--"};
    std::vector<char*> vector;
    for (std::string& w : words)
        vector.push_back(w.data());
    vector.push_back(nullptr);
    int options = 0;
    int kept = scan_words(table_like_search, vector.data(),
                          [&](int, const option_result&, const char*) { return ++options, false; });
    // Only the first -n reaches the callback. The first -- is removed without a call, and what
    // follows it, a second -- included, is kept unexamined.
    EXPECT_EQ(options, 1);
    ASSERT_EQ(kept, 5);
    EXPECT_STREQ(vector[1], "-n");
    EXPECT_STREQ(vector[2], "--count");
    EXPECT_STREQ(vector[3], "-");
    EXPECT_STREQ(vector[4], "--");
    EXPECT_EQ(vector[5], nullptr);
}

TEST(parse_number, table)
{
    struct row {
        const char* text;
        int32_t value;
    };
    // The prefixes 0x, 0b and 0 choose the base, and reading stops at the first character that
    // does not fit: 08 gives 0, and 1.5K gives 1 without reaching the K. A suffix multiplies, so
    // 010k is 8 * 1024 = 8192, but the B of 0x1B is a digit. Results keep their low 32 bits: 2G is
    // 2^31 and turns into INT32_MIN, and 4294967297 is 2^32 + 1 and gives 1.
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
