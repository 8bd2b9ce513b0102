/*
 * Builds what is printed of a line after its prefix. A line that ends in a line feed, takes no
 * marks and is in the terminal's code comes back as a view of the caller's bytes; otherwise plain
 * parts and marked runs are written in turn into the scratch bytes. Either view lasts no longer
 * than the bytes under it, so it must be used before the scratch serves the next line.
 */
#include "search/line_format.h"

#include "support/code_text.h"

#include <cstring>

namespace search {

// Digits come lowest first, so they are written backwards from end: 407 stores 7, 0, 4. The caller
// needs 20 bytes before end for the largest value.
char* format_number(char* end, uint64_t n)
{
    // Tested after the first digit, so that 0 gives "0".
    do {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return end;
}

namespace {

// Writes the part of a line, in the terminal's code where it is in another.
size_t put_part(const body_style& style, text_reader& reader, const char* part, size_t size,
                unsigned char* out)
{
    if (style.text_code == style.terminal) {
        std::memcpy(out, part, size);
        return size;
    }
    size_t marked = 0;  // a mark is no failure of the search
    return recode_part(reader, style.terminal, reinterpret_cast<const unsigned char*>(part), size,
                       out, &marked);
}

} // namespace

std::string_view format_body(const body_style& style, line_kind kind, const char* line,
                             size_t length, body_scratch& scratch)
{
    const bool feed = length != 0 && line[length - 1] == '\n';
    const bool marks = style.color && kind == lk_match && style.expression != nullptr;
    if (feed && !marks && style.text_code == style.terminal)
        return std::string_view(line, length);
    const size_t text = feed ? length - 1 : length;
    scratch.runs.clear();
    if (marks)
        marked_runs(*style.expression, style.positive, line, text, &scratch.runs);
    // 8 + 3 bytes for each run: two runs add 22 to the room, and the line feed 1.
    const size_t sgr = sgr_match.size() + sgr_end.size();
    // Grown only: a resize to each line's size would clear what it adds.
    const size_t room = text * most_recoded_per_byte + scratch.runs.size() * sgr + 1;
    if (scratch.bytes.size() < room)
        scratch.bytes.resize(room);
    unsigned char* out = scratch.bytes.data();
    size_t o = 0;
    size_t at = 0;
    text_reader reader = reader_of(style.text_code);
    // Runs must ascend without overlap, or run.begin - at would wrap.
    for (const text_span& run : scratch.runs) {
        o += put_part(style, reader, line + at, run.begin - at, out + o);
        std::memcpy(out + o, sgr_match.data(), sgr_match.size());
        o += sgr_match.size();
        o += put_part(style, reader, line + run.begin, run.end - run.begin, out + o);
        std::memcpy(out + o, sgr_end.data(), sgr_end.size());
        o += sgr_end.size();
        at = run.end;
    }
    o += put_part(style, reader, line + at, text - at, out + o);
    out[o++] = '\n';
    return std::string_view(reinterpret_cast<const char*>(out), o);
}

} // namespace search
