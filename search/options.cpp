#include "search/options.h"

#include "support/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace search {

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
    "j#jobs:count:search threads (0: one per processor)",
    "? help::display this message",
    nullptr,
};

uint16_t search_flags = 0;
int32_t depth_limit = 0;
int32_t job_count = 0;
name_list* file_patterns = nullptr;
name_list* skip_patterns = nullptr;
const char* program_name = "rpsearch";

void usage_exit(int help_char, int status)
{
    print_usage(help_char, option_table, program_name);
    std::exit(status);
}

int pattern_cmp(const name_list*, const name_list*)
{
    return 1;
}

name_list* add_pattern(name_list* list, int, const char* text)
{
    size_t length = std::strlen(text);
    auto node = static_cast<name_list*>(std::malloc(sizeof(name_list) + length + 1));
    if (node == nullptr) {
        report_error_code(program_name, ENOMEM);
        std::exit(2);
    }
    std::memcpy(node_name(node), text, length + 1);
    return list_insert(list, node, pattern_cmp);
}

namespace {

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

// Takes the setting of one option, whose last word is *read; true when
// that word stays for the expression.
bool take_option(int code, const option_result& result, char** read)
{
    switch (code) {
    case 0:
    case 'a':
    case 'o':
    case '!':
        return true;
    case 'f':
        file_patterns = add_pattern(file_patterns, 'f', result.word);
        break;
    case 's':
        skip_patterns = add_pattern(skip_patterns, 's', result.word);
        break;
    case 'd':
        depth_limit = result.value;
        break;
    case 'j':
        if (result.value < 0) {
            print_message("Bad count '%s'.\n", read[-1]);
            usage_exit('h', 2);
        }
        job_count = result.value;
        break;
    case '?':
        usage_exit(result.value, 0);
    case option_error:
        print_message(result.word, *read);
        usage_exit('h', 2);
    default:
        search_flags |= flag_of(code);
        break;
    }
    return false;
}

} // namespace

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
        if (take_option(code, result, read)) {
            *write++ = *read;
            ++kept;
        }
        ++read;
    }
    *write = nullptr;
    return kept;
}

} // namespace search
