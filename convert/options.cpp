#include "convert/options.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace convert {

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
    "g guess::show the judged code and line ends, convert nothing",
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

constexpr int32_t smallest_judge_size = 256;

// An unknown code name is an error of its own: nothing is converted.
kanji_code named_code(const char* word)
{
    kanji_code code = kc_none;
    if (!code_named(word, &code)) {
        std::string text = "'";
        text += word;
        text += "' unknown code (";
        text += code_name_list;
        text += ")\n";
        print_message("%s", text.c_str());
        std::exit(2);
    }
    return code;
}

} // namespace

const char* code_label(kanji_code code)
{
    switch (code) {
    case kc_euc:
        return "euc";
    case kc_utf8:
        return "utf8";
    case kc_jis:
        return "jis";
    default:
        return "sjis";
    }
}

void usage_exit(int help_char, int status)
{
    print_usage(help_char, option_table, program_name);
    std::exit(status);
}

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
            output_code = named_code(result.word);
            break;
        case 'i':
            input_code = named_code(result.word);
            break;
        case 'c':
            convert_flags |= cf_clear_blank;
            break;
        case 'n':
            convert_flags |= cf_newline;
            break;
        case 'g':
            convert_flags |= cf_guess;
            break;
        case 's':
            judge_size = result.value < smallest_judge_size ? smallest_judge_size : result.value;
            break;
        case 'w':
            line_width = result.value;
            break;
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
