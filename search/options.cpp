/*
 * Turns the command line into the global settings that the search reads. scan_options hands
 * option_table and take_option to scan_words; take_option then stores one option's setting, or
 * ends the program on a bad value or a help request. Operator options are left among the words for
 * the expression. The choices of -k and -m are written once as constants and used both in the help
 * lines and in the messages about unknown names.
 */
#include "search/options.h"

#include "support/code_sets.h"
#include "support/platform.h"
#include "support/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace search {

namespace {

// -k takes auto or a code's name; its line lists the labels.
constexpr std::string_view auto_label = "auto";
constexpr std::string_view bar = "|";
constexpr auto code_choices = joined_text<auto_label, bar, code_label_list>();
constexpr std::string_view code_head = "k$kanji-code:code:code of the files(";
constexpr std::string_view list_end = ")";
// A constant at namespace scope, so the pointer that option_table keeps to its characters stays
// good for the whole run.
constexpr auto code_entry = joined_text<code_head, auto_label, bar, code_label_list, list_end>();

// -m takes one of these; its line and its error list them.
constexpr std::string_view color_choices = "auto|always|never";
constexpr std::string_view color_head = "m$color:when:mark matches in color(";
constexpr auto color_entry = joined_text<color_head, color_choices, list_end>();

} // namespace

// The first character of an option's entry is the code that take_option switches on. A '$' after
// it goes with the cases that read result.word, a '#' with those that read a number from
// result.value. A new entry needs a case in take_option or flag_of: without one it sets no flag
// and is silently accepted. The null pointer ends the table.
const char* const option_table[] = {
    "1.0.2 recursive wildcard pattern search",
    "Usage: %s [option] { <expr> } {file | directory}...\n"
    "Function: recursive pattern search(like a 'grep',but not like it!)\n"
    "Option(s):\n",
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
    code_entry.data(),
    "A#after-context:n:lines after each match",
    "B#before-context:n:lines before each match",
    "C#context:n:lines before and after each match",
    color_entry.data(),
    "j#jobs:count:search threads (0: one per processor)",
    "? help::display this message",
    nullptr,
};

uint16_t search_flags = 0;
int32_t depth_limit = 0;
int32_t job_count = 0;
bool by_characters = false;
kanji_code file_code = kc_none;
int32_t after_lines = 0;
int32_t before_lines = 0;
color_when color = cw_auto;

namespace {

// -A and -B given win over -C, in any order.
bool after_given = false;
bool before_given = false;

} // namespace
name_list* file_patterns = nullptr;
name_list* skip_patterns = nullptr;
const char* program_name = "rpsearch";

void usage_exit(int help_char, int status)
{
    print_usage(help_char, option_table, program_name);
    std::exit(status);
}

// Any pattern of a list may match: each goes first, and the list holds
// them newest first.
int newest_first(const name_list*, const name_list*)
{
    return 1;
}

// Node and text share one allocation, so the list does not depend on the caller's string. The
// extra byte is the text's terminator. Running out of memory ends the program with status 2, so
// callers need not check for null.
name_list* add_pattern(name_list* list, const char* text)
{
    size_t length = std::strlen(text);
    auto node = static_cast<name_list*>(std::malloc(sizeof(name_list) + length + 1));
    if (node == nullptr) {
        report_error_code(program_name, ENOMEM);
        std::exit(2);
    }
    std::memcpy(node_name(node), text, length + 1);
    return list_insert(list, node, newest_first);
}

namespace {

// An unknown name ends the program before anything is searched.
kanji_code named_file_code(const char* word)
{
    kanji_code code = kc_none;
    // For "auto", in upper or lower case, code stays kc_none, which means that each file is
    // judged. A name that code_named maps to kc_none is refused, so only "auto" can ask for that.
    if (compare_nocase(word, "auto") == 0 || (code_named(word, &code) && code != kc_none))
        return code;
    // The last character of code_choices is its terminator, which is left out of the printed list.
    print_unknown(word, "code", std::string_view(code_choices.data(), code_choices.size() - 1));
    std::exit(2);
}

// A count of lines; a negative one ends the program.
int32_t line_count(const option_result& result, const char* word)
{
    if (result.value < 0) {
        print_message("Bad count '%s'.\n", word);
        std::exit(2);
    }
    return result.value;
}

// -A and -B each set their own side, and a later one replaces an earlier one. -C sets only the
// sides not given that way: "-A 5 -C 2" and "-C 2 -A 5" both end with 5 lines after and 2 before.
void take_context(int code, const option_result& result, const char* word)
{
    int32_t n = line_count(result, word);
    if (code != 'B' && (code == 'A' || !after_given))
        after_lines = n;
    if (code != 'A' && (code == 'B' || !before_given))
        before_lines = n;
    after_given = after_given || code == 'A';
    before_given = before_given || code == 'B';
}

color_when named_when(const char* word)
{
    // The index found is cast to color_when, so the names must stand in the order of its values,
    // and color_choices should list the same ones. Unlike the code names of -k, they must match in
    // case.
    constexpr const char* names[] = {"auto", "always", "never"};
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(word, names[i]) == 0)
            return static_cast<color_when>(i);
    print_unknown(word, "color", color_choices.data());
    std::exit(2);
}

// The flag a letter option sets; 0 for the others.
uint16_t flag_of(int code)
{
    switch (code) {
    case 'i':
        return sf_ignore_case;
    case 'l':
        return sf_list_file;
    case '@':
        return sf_go_symlink;
    case 'n':
        return sf_number;
    case 'c':
        return sf_count;
    default:
        return 0;
    }
}

// Takes the setting of one option, typed as word; true when the word
// stays for the expression.
bool take_option(int code, const option_result& result, const char* word)
{
    switch (code) {
    case 'a':
    case 'o':
    case '!':
        return true;  // the operators are words of the expression
    case 'f':
        file_patterns = add_pattern(file_patterns, result.word);
        break;
    case 's':
        skip_patterns = add_pattern(skip_patterns, result.word);
        break;
    case 'd':
        depth_limit = result.value;
        break;
    case 'j':
        // 0 is allowed and leaves the number of threads to default_threads in main.
        if (result.value < 0) {
            print_message("Bad count '%s'.\n", word);
            usage_exit('h', 2);
        }
        job_count = result.value;
        break;
    case 'k':
        by_characters = true;
        file_code = named_file_code(result.word);
        break;
    case 'A':
    case 'B':
    case 'C':
        take_context(code, result, word);
        break;
    case 'm':
        color = named_when(result.word);
        break;
    case '?':
        // usage_exit does not return, so this case does not run into the next one.
        usage_exit(result.value, 0);
    case option_error:
        // Here result.word holds the message itself, and the word as typed is its argument.
        print_message(result.word, word);
        usage_exit('h', 2);
    default:
        // Flags add up, so letter options combine in any order and repeating one changes nothing.
        search_flags |= flag_of(code);
        break;
    }
    return false;
}

} // namespace

bool color_wanted(color_when when, bool terminal, const char* term, const char* no_color)
{
    // An explicit choice is settled first: "always" marks matches even in a pipe or with NO_COLOR
    // set. Only auto looks at the environment, where a null pointer stands for an unset variable.
    if (when != cw_auto)
        return when == cw_always;
    return terminal && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0 &&
           (no_color == nullptr || *no_color == '\0');
}

int scan_options(int count, char** vector)
{
    (void)count;
    // Set before the scan, because the help and error exits reached from it print this name.
    program_name = vector[0];
    return scan_words(option_table, vector, take_option);
}

} // namespace search
