/*
 * Reads command line options against a table of strings and prints the messages that go with them.
 * The table begins with a version text and a usage format; entries follow up to a null pointer,
 * each a short character, a kind character, then long name, argument name and description parted
 * by colons. parse_option handles one option per call and reports through its return value and the
 * result record, where used tells whether the next word was taken as well. Messages are gathered
 * in a string and go to standard error in one call.
 */
#include "support/options.h"

#include "support/char_class.h"
#include "support/platform.h"
#include "support/text.h"

#include <cstring>
#include <string>

namespace {

constexpr const char help_chars[] = "?-^";
constexpr const char kind_chars[] = "#$?@";
constexpr const char* const kind_names[] = {"num", "str", "char", "file"};

const char* long_name(const char* entry)
{
    return entry + 2;
}

size_t long_name_length(const char* entry)
{
    return static_cast<size_t>(char_index(long_name(entry), ':'));
}

int kind_index(const char* entry)
{
    return entry[1] == '\0' ? -1 : char_index(kind_chars, entry[1]);
}

// Signed on every platform: the byte FF gives -1 even where plain char is unsigned.
int32_t sign_extend(char c)
{
    return static_cast<signed char>(c);
}

const char* find_entry(option_table table, const char* word)
{
    const char* after_dash = word + 1;
    for (option_table slot = table + 2; *slot != nullptr; ++slot) {
        size_t length = long_name_length(*slot);
        // The word need only begin with the long name, and the first match in table order wins, so
        // a long name that extends another must stand before it.
        if (length != 0 && std::strncmp(after_dash, long_name(*slot), length) == 0)
            return *slot;
    }
    // Only a single character may still be a short name, so short options cannot be run together
    // in one word.
    if (std::strlen(after_dash) > 1)
        return nullptr;
    for (option_table slot = table + 2; *slot != nullptr; ++slot)
        if ((*slot)[0] == after_dash[0])
            return *slot;
    return nullptr;
}

// The entry whose whole long name follows the two dashes of word.
const char* find_whole_name(option_table table, const char* word)
{
    const char* name = word + 2;
    for (option_table slot = table + 2; *slot != nullptr; ++slot) {
        size_t length = long_name_length(*slot);
        if (length != 0 && std::strncmp(name, long_name(*slot), length) == 0 && name[length] == '\0')
            return *slot;
    }
    return nullptr;
}

// Appends text to out with its one "%s" replaced by word.
void append_format(std::string& out, const char* format, const char* word)
{
    // Only the first mark is replaced; a format without one is copied and word is dropped.
    const char* mark = std::strstr(format, "%s");
    if (mark == nullptr) {
        out += format;
        return;
    }
    out.append(format, static_cast<size_t>(mark - format));
    out += word;
    out += mark + 2;
}

void append_option_line(std::string& out, const char* entry)
{
    std::string column;
    size_t length = long_name_length(entry);
    if (length != 0)
        column.assign(long_name(entry), length);
    else
        column.assign(1, entry[0]);
    column += ' ';
    const char* argument = long_name(entry) + length + 1;
    const char* description = skip_past(argument, ':');
    int kind = kind_index(entry);
    if (kind >= 0) {
        size_t arg_length = static_cast<size_t>(char_index(argument, ':'));
        column += '<';
        if (arg_length != 0)
            column.append(argument, arg_length);
        else
            column += kind_names[kind];
        column += '>';
    }
    out += " -";
    out += column;
    if (column.size() < 22)
        out.append(22 - column.size(), ' ');
    out += description;
    if (length != 0) {
        out += " (-";
        out += entry[0];
        out += ')';
    }
    out += '\n';
}

} // namespace

int parse_option(option_table table, char* const* position, option_result* result)
{
    result->used = 0;
    const char* w = position[0];
    if (w[0] != '-' || w[1] == '\0')
        return 0;  // "-" names standard input
    char c = w[1];
    // Help requests all return '?', but value keeps the character typed, which tells apart the
    // three cases of print_usage.
    result->value = sign_extend(c);
    if (c == '-' && w[2] == '\0')
        return option_end;
    if (c == '-' && (std::strcmp(w, "--help") == 0 || std::strcmp(w, "--version") == 0))
        return '?';
    if (c != '-' && char_index(help_chars, c) >= 0)
        return '?';
    const char* entry = c == '-' ? find_whole_name(table, w) : find_entry(table, w);
    if (entry == nullptr) {
        result->word = "'%s' unknown option\n";
        return option_error;
    }
    int kind = kind_index(entry);
    if (kind < 0) {
        result->value = sign_extend(entry[0]);
        return char_index(help_chars, entry[0]) >= 0 ? '?' : entry[0];
    }
    // The argument is always the whole next word, so the array must end in a null pointer.
    const char* argument = position[1];
    if (argument == nullptr) {
        result->word = "No argument '%s'.\n";
        return option_error;
    }
    switch (kind) {
    case 0:
        result->value = parse_number(argument);
        break;
    case 2:
        result->value = sign_extend(argument[0]);
        break;
    default:
        result->word = argument;
        break;
    }
    result->used = 1;
    return entry[0];
}

int32_t parse_number(const char* text)
{
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    } else if (*text == '+') {
        ++text;
    }
    // A leading 0 means octal, 0x hexadecimal and 0b binary, the prefix letters in lower case
    // only: "010" is 8.
    uint32_t radix = 10;
    if (*text == '0') {
        ++text;
        radix = 8;
        if (*text == 'x') {
            radix = 16;
            ++text;
        } else if (*text == 'b') {
            radix = 2;
            ++text;
        }
    }
    static constexpr const char digits[] = "0123456789ABCDEF";
    uint32_t accumulator = 0;
    for (;; ++text) {
        int index = char_index(digits, static_cast<char>(fold_upper(static_cast<unsigned char>(*text))));
        if (index < 0 || static_cast<uint32_t>(index) >= radix)
            break;
        accumulator = accumulator * radix + static_cast<uint32_t>(index);
    }
    // The first character that is no digit may scale the number by powers of 1024: "64K" gives
    // 65536. In hexadecimal B is a digit, so "0x10B" is 267. The unsigned product wraps at 32
    // bits, and "4G" comes out as 0.
    if (*text != '\0') {
        int scale = char_index("BKMGT", static_cast<char>(fold_upper(static_cast<unsigned char>(*text))));
        for (int i = 0; i < scale; ++i)
            accumulator *= 1024;
    }
    if (negative)
        accumulator = 0 - accumulator;
    return static_cast<int32_t>(accumulator);
}

void print_usage(int help_char, option_table table, const char* program_path)
{
    const char* slash = std::strrchr(program_path, '/');
    const char* name = slash != nullptr ? slash + 1 : program_path;
    std::string out;
    // Index 0, the question mark, leaves the version out; '-' prints version and usage, '^' the
    // version alone.
    if (char_index(help_chars, static_cast<char>(help_char)) > 0) {
        out += name;
        out += ": version ";
        out += table[0];
        out += '\n';
    }
    if (help_char != '^') {
        append_format(out, table[1], name);
        for (option_table slot = table + 2; *slot != nullptr; ++slot)
            append_option_line(out, *slot);
    }
    write_all(2, out.data(), out.size());
}

void print_message(const char* format, const char* word)
{
    std::string out;
    append_format(out, format, word);
    write_all(2, out.data(), out.size());
}

void print_unknown(const char* word, const char* what, std::string_view choices)
{
    std::string out = "'";
    out += word;
    out += "' unknown ";
    out += what;
    out += " (";
    out += choices;
    out += ")\n";
    write_all(2, out.data(), out.size());
}
