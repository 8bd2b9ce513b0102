/*
 * Checks how command-line words turn into the global conversion settings. The tests hand their
 * words to scan, which resets those globals, builds an argv-style array and runs scan_options over
 * it. They then compare the globals, and in one case the words left in the array, with what is
 * expected.
 */
#include "convert/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace convert;

namespace {

// Settings outlive a scan, so a value left by one would leak into the next. Clearing output_dir
// also drops a pointer into words that scan is about to replace.
void reset_settings()
{
    output_code = kc_euc;
    input_code = kc_none;
    convert_flags = 0;
    line_width = 0;
    judge_size = 4096;
    output_dir = nullptr;
}

struct scan_result {
    int kept;
    std::vector<std::string> words;
};

scan_result scan(const std::vector<std::string>& given)
{
    reset_settings();
    // The settings point into the words: they live until the next scan.
    static std::vector<std::string> words;
    words = given;
    words.insert(words.begin(), "jtconv");
    std::vector<char*> vector;
    // Pointers are taken only after the insert, which moves the strings and would leave earlier
    // ones dangling.
    for (std::string& w : words)
        vector.push_back(w.data());
    vector.push_back(nullptr);
    scan_result result;
    result.kept = scan_options(static_cast<int>(words.size()), vector.data());
    // Skips the program name and relies on scan_options leaving a null after the last kept word.
    for (int i = 1; vector[static_cast<size_t>(i)] != nullptr; ++i)
        result.words.emplace_back(vector[static_cast<size_t>(i)]);
    return result;
}

TEST(convert_options, code_names_as_iconv_spells_them)
{
    scan({"-o", "UTF-8", "-i", "Shift_JIS"});
    EXPECT_EQ(output_code, kc_utf8);
    EXPECT_EQ(input_code, kc_sjis);
    // The reset leaves output_code at kc_euc, so kc_none here must come from the option.
    scan({"-o", "none", "-i", "none"});
    EXPECT_EQ(output_code, kc_none);
    EXPECT_EQ(input_code, kc_none);
}

TEST(convert_options, an_unknown_code_name_ends_the_run)
{
    // The exit happens in a child process, so the test run itself goes on.
    EXPECT_EXIT(scan({"-o", "utf16", "a.txt"}), testing::ExitedWithCode(2),
                "^'utf16' unknown code \\(euc\\|sjis\\|utf8\\|jis\\)\n$");
    EXPECT_EXIT(scan({"-i", "EUCX"}), testing::ExitedWithCode(2), "'EUCX' unknown code");
}

TEST(convert_options, kept_words_keep_their_order)
{
    scan_result r = scan({"a.txt", "-o", "sjis", "b.txt", "-n", "-c", "-d", "out", "c.txt"});
    // The program name counts too: one plus three file names.
    EXPECT_EQ(r.kept, 4);
    EXPECT_EQ(r.words, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(output_code, kc_sjis);
    EXPECT_EQ(convert_flags, cf_newline | cf_clear_blank);
    EXPECT_STREQ(output_dir, "out");
    EXPECT_STREQ(program_name, "jtconv");
}

TEST(convert_options, long_forms)
{
    scan({"-output-dir", "x", "-output-type", "sjis", "-input-type", "euc", "-clear-blank",
          "-newline", "-judge-size", "1K", "-line-width", "72", "-guess"});
    EXPECT_STREQ(output_dir, "x");
    EXPECT_EQ(output_code, kc_sjis);
    EXPECT_EQ(input_code, kc_euc);
    EXPECT_EQ(convert_flags, cf_newline | cf_clear_blank | cf_guess);
    EXPECT_EQ(judge_size, 1024);
    EXPECT_EQ(line_width, 72);
}

TEST(convert_options, last_occurrence_wins)
{
    scan({"-o", "sjis", "-o", "euc", "-i", "sjis", "-i", "EUC", "-w", "3", "-w", "5"});
    EXPECT_EQ(output_code, kc_euc);
    EXPECT_EQ(input_code, kc_euc);
    EXPECT_EQ(line_width, 5);
}

// One word is given to both -s and -w, with a separate result for each: "-5" is raised to 256 as
// judge size but stays -5 as width.
struct number_row {
    const char* word;
    int32_t judge;
    int32_t width;
};

// Neither setting is cut to 16 bits; the fill is at least 256 bytes.
const number_row numbers[] = {
    {"100", 256, 100},     {"0", 256, 0},         {"-5", 256, -5},
    {"8K", 8192, 8192},    {"64K", 65536, 65536}, {"40000", 40000, 40000},
    {"65537", 65537, 65537}, {"2G", 256, INT32_MIN}, {"0x7fffffff", 0x7fffffff, 0x7fffffff},
};

TEST(convert_options, sizes_and_widths)
{
    for (const number_row& row : numbers) {
        SCOPED_TRACE(row.word);
        scan({"-s", row.word, "-w", row.word});
        EXPECT_EQ(judge_size, row.judge);
        EXPECT_EQ(line_width, row.width);
    }
}

} // namespace
