/*
 * Turns the command line into the converter's global settings. scan_options walks the argument
 * vector once, has parse_option match the words against option_table, and stores the outcome in
 * the globals, with code_by_name translating the code set words. Words that are no option are
 * packed to the front of the same vector for the caller. Help requests and option errors leave
 * through usage_exit, which prints the same table.
 */
#include "convert/options.h"

#include <cstdlib>
#include <cstring>

namespace convert {

// The letter that opens an option's row is the code scan_options switches on, so a new option
// needs both a row and a case.
const char* const option_table[] = {
    "1.0.2 Japanese text converter",
    "Usage: %s [option] <argument> [file]...\n"
    "Function: Japanese text converter\n"
    "Option(s):\n",
    "d$output-dir:directory:output directory",
    "o$output-type:type:convert type(euc|sjis|utf8|jis))",
    "i$input-type:type:input characterset(euc|sjis|utf8|jis)",
    "c clear-blank::remove blank line(only CR/LF or LF)",
    "n newline::use end-of-line char is LF(default is CR/LF)",
    "s#judge-size:size:code set judgement buffer size(4096)",
    "w#line-width:width:line width",
    nullptr,
};

kanji_code output_code = kc_euc;
kanji_code input_code = kc_none;
uint16_t convert_flags = 0;
int32_t line_width = 0;
int32_t judge_size = 4096;
const char* output_dir = nullptr;
const char* program_name = "jtconv";

namespace {

struct code_name {
    const char* name;
    kanji_code code;
};

constexpr code_name code_names[] = {
    {"euc", kc_euc},
    {"sjis", kc_sjis},
    {"utf8", kc_utf8},
    {"utf-8", kc_utf8},
    {"jis", kc_jis},
    {"iso-2022-jp", kc_jis},
};

constexpr int32_t smallest_judge_size = 256;

} // namespace

kanji_code code_by_name(const char* text)
{
    for (const code_name& entry : code_names)
        if (std::strcmp(text, entry.name) == 0)
            return entry.code;
    return kc_none;
}

const char* code_label(kanji_code code)
{
    switch (code) {
    case kc_euc:
        return "euc";
    case kc_utf8:
        return "utf8";
    case kc_jis:
        return "jis";
    // kc_none lands here too, so an unknown -o word is reported as sjis.
    default:
        return "sjis";
    }
}

void usage_exit(int help_char, int status)
{
    print_usage(help_char, option_table, program_name);
    std::exit(status);
}

// The scan ends at the vector's null entry, not at count, and needs vector[0] to exist. With
// jtconv, -n, a.txt it moves a.txt to vector[1] and returns 2.
int scan_options(int count, char** vector)
{
    (void)count;
    program_name = vector[0];
    int kept = 1;
    char** read = vector + 1;
    char** write = vector + 1;
    while (*read != nullptr) {
        option_result result{};
        int code = parse_option(option_table, read, &result);
        // Moves to the last word this option took; the increment at the loop's end then passes it.
        read += result.used;
        switch (code) {
        case 0:
            *write++ = *read;
            ++kept;
            break;
        case 'd':
            output_dir = result.word;
            break;
        case 'o':
            output_code = code_by_name(result.word);
            break;
        case 'i':
            input_code = code_by_name(result.word);
            break;
        case 'c':
            convert_flags |= cf_clear_blank;
            break;
        case 'n':
            convert_flags |= cf_newline;
            break;
        case 's':
            // A size of 100 becomes 256, while 8192 stays.
            judge_size = result.value < smallest_judge_size ? smallest_judge_size : result.value;
            break;
        case 'w':
            line_width = result.value;
            break;
        // usage_exit does not return, so no case falls into the next.
        case '?':
            usage_exit(result.value, 1);
        case option_error:
            print_message(result.word, *read);
            usage_exit('?', 1);
        default:
            break;
        }
        ++read;
    }
    *write = nullptr;
    return kept;
}

} // namespace convert
