// How a printed line looks: "label[:number]: line" for a matching line and
// "label[-number]- line" for a line around one, the line in the terminal's
// code with its matches marked, and always ending in a line feed; in color
// with grep's default SGR sequences. No I/O.
#pragma once

#include "search/line_search.h"
#include "search/match_marks.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace search {

inline constexpr std::string_view sgr_match = "\x1b[01;31m";
inline constexpr std::string_view sgr_name = "\x1b[35m";
inline constexpr std::string_view sgr_number = "\x1b[32m";
inline constexpr std::string_view sgr_separator = "\x1b[36m";
inline constexpr std::string_view sgr_end = "\x1b[m";

// n in decimal, ending at end; returns where it starts.
char* format_number(char* end, uint64_t n);

// Puts text, wrapped in sgr ... sgr_end when coloring.
template <class Put>
void put_colored(Put& put, bool color, std::string_view sgr, const char* text, size_t length)
{
    if (color)
        put(sgr.data(), sgr.size());
    put(text, length);
    if (color)
        put(sgr_end.data(), sgr_end.size());
}

// The prefix of a line: its label, its number when with_number, each
// followed by ':' for a match or '-' for a line around one, and a blank.
template <class Put>
void put_prefix(Put put, std::string_view label, bool with_number, uint64_t number,
                line_kind kind, bool color)
{
    const char mark = kind == lk_match ? ':' : '-';
    put_colored(put, color, sgr_name, label.data(), label.size());
    if (with_number) {
        put_colored(put, color, sgr_separator, &mark, 1);
        char digits[24];
        char* end = digits + sizeof digits;
        char* begin = format_number(end, number);
        put_colored(put, color, sgr_number, begin, static_cast<size_t>(end - begin));
    }
    put_colored(put, color, sgr_separator, &mark, 1);
    put(" ", 1);
}

// The line between groups of lines that are not adjacent.
template <class Put>
void put_separator(Put put, bool color)
{
    put_colored(put, color, sgr_separator, "--", 2);
    put("\n", 1);
}

// What the body of a line is made with: the matches to mark (expression
// and its operands under no -NOT) and the codes.
struct body_style {
    bool color = false;
    const search_expression* expression = nullptr;
    std::vector<bool> positive;
    kanji_code text_code = kc_none;  // of the lines; kc_none, or the terminal's, as they are
    kanji_code terminal = kc_none;
};

// Scratch of a worker's printer, reused from line to line.
struct body_scratch {
    std::vector<unsigned char> bytes;
    std::vector<text_span> runs;
};

// The line as printed, after its prefix: line[0, length) itself where it
// needs nothing, else made in scratch.
std::string_view format_body(const body_style& style, line_kind kind, const char* line,
                             size_t length, body_scratch& scratch);

} // namespace search
