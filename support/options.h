// Command-line options described by one table per program, and the usage
// screen rendered from the same table.
//
// Table slots: [0] version text, [1] usage format with exactly one "%s" for
// the program name, [2..] option entries, then a null pointer.
// An entry is: letter, kind, long name, ':', argument name, ':', description.
// Kind: ' ' flag, '#' number, '$' string, '?' character, '@' file.
#pragma once

#include <cstdint>
#include <string_view>

using option_table = const char* const*;

constexpr int option_error = -7;
constexpr int option_end = -8;  // "--": every word after it is no option

struct option_result {
    int used;          // further words consumed: 1 for an option with an argument
    int32_t value;     // number, character, letter of a flag, or help character
    const char* word;  // argument of a string or file option; message format on error
};

// Examines the word at position (the word after it is the candidate argument).
// Returns 0 for a non-option word ("-" included), the option's letter, '?'
// for a help request, option_end for "--", or option_error with
// result->word set to the message format ("'%s' unknown option\n" or
// "No argument '%s'.\n"). A word of one dash may be cut after a long
// name ("-depth3"); after two dashes only a whole long name counts, and
// "--help" and "--version" ask for help with value '-'.
int parse_option(option_table table, char* const* position, option_result* result);

// Reads every word after vector[0] with parse_option, up to a "--", after
// which every word stays as it is. Each option goes to
// take(letter, result, word), word being the option as typed, which acts
// on it and returns whether the word stays with the program; a word that is
// no option always stays. The words that stay move, in order, to
// vector[1..]; returns their number, vector[0] included.
template <class take_function>
int scan_words(option_table table, char** vector, take_function take)
{
    int kept = 1;
    char** read = vector + 1;
    char** write = vector + 1;
    while (*read != nullptr) {
        option_result result{};
        char* word = *read;
        int code = parse_option(table, read, &result);
        if (code == option_end) {
            while (*++read != nullptr) {
                *write++ = *read;
                ++kept;
            }
            break;
        }
        read += result.used;
        if (code == 0 || take(code, result, word)) {
            *write++ = *read;
            ++kept;
        }
        ++read;
    }
    *write = nullptr;
    return kept;
}

// Sign, radix prefix (0 octal, 0x hex, 0b binary) and size suffix
// (B K M G T, powers of 1024). 32-bit arithmetic that wraps; never fails.
int32_t parse_number(const char* text);

// Writes help to standard error. help_char '?' (or any other character but
// '-', '^' and NUL): usage and option lines; '-' or NUL: the version line
// first; '^': the version line alone.
void print_usage(int help_char, option_table table, const char* program_path);

// Writes format to standard error with its one "%s" replaced by word.
void print_message(const char* format, const char* word);

// Writes "'word' unknown what (choices)" and a line feed to standard error.
void print_unknown(const char* word, const char* what, std::string_view choices);
