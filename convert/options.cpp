/*
 * Turns the command line into the settings that streams are converted by. The scan passes options
 * to a callback that stores them in namespace variables, and settings_of_options packs these into
 * one value, so it must be called after the scan or it yields the defaults. Option errors and
 * unknown code names end the process during the scan, before main opens an input.
 */
#include "convert/options.h"

#include "support/code_sets.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace convert {

namespace {

// The -o and -i lines list the codes' labels.
constexpr std::string_view output_head = "o$output-type:type:convert type(";
constexpr std::string_view output_tail = "))";
constexpr std::string_view input_head = "i$input-type:type:input characterset(";
constexpr std::string_view input_tail = ")";
// Joined at compile time from code_label_list, which the error for an unknown name prints too, so
// both show the same labels. option_table keeps a bare pointer into the array, which therefore
// needs static storage.
constexpr auto output_entry = joined_text<output_head, code_label_list, output_tail>();
constexpr auto input_entry = joined_text<input_head, code_label_list, input_tail>();

} // namespace

const char* const option_table[] = {
    "1.0.2 Japanese text converter",
    "Usage: %s [option] <argument> [file]...\n"
    "Function: Japanese text converter\n"
    "Option(s):\n",
    "d$output-dir:directory:output directory",
    output_entry.data(),
    input_entry.data(),
    "c clear-blank::remove blank line(only CR/LF or LF)",
    "n newline::use end-of-line char is LF(default is CR/LF)",
    "g guess::show the judged code and line ends, convert nothing",
    "s#judge-size:size:code set judgement buffer size(4096)",
    "w#line-width:width:line width",
    nullptr,
};

kanji_code output_code = kc_euc;
kanji_code input_code = kc_none;
uint16_t convert_flags = 0;
int32_t line_width = 0;
// The help text of -s quotes this default, so the two must change together.
int32_t judge_size = 4096;
const char* output_dir = nullptr;
const char* program_name = "jtconv";

namespace {

constexpr int32_t smallest_judge_size = 256;

// An unknown code name is an error of its own: nothing is converted.
kanji_code named_code(const char* word)
{
    kanji_code code = kc_none;
    if (!code_named(word, &code)) {
        print_unknown(word, "code", code_label_list);
        std::exit(2);
    }
    return code;
}

} // namespace

void usage_exit(int help_char, int status)
{
    print_usage(help_char, option_table, program_name);
    std::exit(status);
}

int scan_options(int count, char** vector)
{
    (void)count;
    // Set before the scan, because the callback can reach usage_exit, which prints this name.
    program_name = vector[0];
    return scan_words(option_table, vector, [](int code, const option_result& result, const char* word) {
        switch (code) {
        case 'd':
            output_dir = result.word;
            break;
        case 'o':
            output_code = named_code(result.word);
            break;
        case 'i':
            input_code = named_code(result.word);
            break;
        case 'c':
            // Flags are or-ed in, so -c, -n and -g combine in any order.
            convert_flags |= cf_clear_blank;
            break;
        case 'n':
            convert_flags |= cf_newline;
            break;
        case 'g':
            convert_flags |= cf_guess;
            break;
        case 's':
            // A size below the floor is raised, not refused: 100 becomes 256, 8192 stays.
            judge_size = result.value < smallest_judge_size ? smallest_judge_size : result.value;
            break;
        case 'w':
            line_width = result.value;
            break;
        case '?':
            // usage_exit does not return, so control cannot fall into the next case.
            usage_exit(result.value, 1);
        case option_error:
            print_message(result.word, word);
            usage_exit('?', 1);
        default:
            break;
        }
        return false;
    });
}

stream_settings settings_of_options()
{
    // Values are matched by position, so their order must follow both structs.
    return stream_settings{conversion_settings{input_code, output_code, convert_flags, line_width},
                           judge_size, output_dir};
}

} // namespace convert
