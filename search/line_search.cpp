/*
 * Finds the matching lines of a block of text and hands them to a sink, in order. With required
 * needles the scan jumps from hit to hit and works out the line around each; without them it
 * evaluates line after line. The second half is a printer that adds the lines around matches: for
 * each block, context_block_begin comes first, then context_match for each match in ascending
 * order, then context_block_end. What must outlast a block, such as after-lines still owed, is
 * kept in context_state.
 */
#include "search/line_search.h"

#include "support/byte_search.h"

#include <cstring>

namespace search {

uint64_t count_lines(const char* begin, const char* end)
{
    return count_byte(begin, static_cast<size_t>(end - begin), '\n');
}

// The offset after the line's feed, or size when the last line has none. from must not exceed
// size, or the length wraps.
size_t line_end(const char* text, size_t from, size_t size)
{
    const void* nl = std::memchr(text + from, '\n', size - from);
    return nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - text) + 1 : size;
}

// Looks in [floor, at), so a feed at at itself belongs to the line it ends. floor must be a line
// start: in "ab\ncd", at 4 gives 3.
size_t line_start(const char* text, size_t floor, size_t at)
{
    const void* nl = memrchr(text + floor, '\n', at - floor);
    return nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - text) + 1 : floor;
}

namespace {

constexpr size_t no_hit = SIZE_MAX;

// Line numbering that only counts what lies between two wanted lines.
struct line_counter {
    const char* text;
    size_t counted_to;
    uint64_t number;  // number of the line that starts at counted_to

    // Starts must not go down from call to call. Each call counts from the last start on, so the
    // block is counted at most once however many lines match.
    uint64_t at(size_t start)
    {
        number += count_lines(text + counted_to, text + start);
        counted_to = start;
        return number;
    }
};

// Every line is evaluated here, so the block is folded at once and fold_space must hold size
// bytes. Folding keeps offsets, which lets the sink get the line as it was read.
scan_result scan_each_line(search_expression& expression, const char* text, size_t size,
                           char* fold_space, uint64_t first_number, bool numbered,
                           const line_sink& sink)
{
    const char* match_text = text;
    if (fold_space != nullptr) {
        fold_block(fold_space, text, size);
        match_text = fold_space;
    }
    scan_result result{0, false};
    uint64_t number = first_number;
    for (size_t start = 0; start < size; ++number) {
        size_t end = line_end(match_text, start, size);
        if (eval_expression(expression, match_text + start, end - start)) {
            ++result.matches;
            if (sink.emit != nullptr &&
                !sink.emit(sink.context, text + start, end - start, numbered ? number : 0)) {
                // The line that the sink stopped at is already in matches.
                result.stopped = true;
                break;
            }
        }
        start = end;
    }
    return result;
}

// Folds just the candidate line, to the front of fold_space, so text without hits costs no
// folding.
bool decide_line(search_expression& expression, const char* text, char* fold_space, size_t start,
                 size_t end)
{
    if (fold_space == nullptr)
        return eval_expression(expression, text + start, end - start);
    fold_block(fold_space, text + start, end - start);
    return eval_expression(expression, fold_space, end - start);
}

} // namespace

// Only 'a' to 'z' change under fold_upper, and this form lets the compiler
// work on many bytes at once.
void fold_block(char* to, const char* from, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        auto c = static_cast<unsigned char>(from[i]);
        // Below 'a' the difference wraps to a huge value, so one comparison tests both ends: 'k'
        // gives 10 and becomes 'K', 'A' fails.
        to[i] = static_cast<char>(static_cast<unsigned>(c - 'a') < 26u ? c - 0x20 : c);
    }
}

scan_result scan_lines(search_expression& expression, const char* text, size_t size,
                       char* fold_space, uint64_t first_number, bool numbered,
                       const line_sink& sink)
{
    if (!expression.filtered)
        return scan_each_line(expression, text, size, fold_space, first_number, numbered, sink);

    // Only lines holding one of the required needles can match: find the
    // needles in the whole block, then decide the lines around the hits.
    scan_result result{0, false};
    line_counter counter{text, 0, first_number};
    const std::vector<byte_needle>& needles = expression.required_finders;
    constexpr size_t unknown = SIZE_MAX - 1;
    // For each needle its next hit at or after pos, no_hit once none is left, or unknown before
    // the first search.
    size_t cached[max_needles];
    for (size_t& c : cached)
        c = unknown;

    size_t pos = 0;
    while (pos < size) {
        // A needle's next place stays good until the scan passes it.
        size_t hit = no_hit;
        for (size_t k = 0; k < needles.size(); ++k) {
            // With hits at 100 and 5000 and pos moved to 120, the first needle alone is searched
            // again; one that is gone is not looked for again.
            if (cached[k] == unknown || (cached[k] != no_hit && cached[k] < pos)) {
                // Under -i these needles find folded bytes in the text as it is.
                const char* h = find_needle(text + pos, size - pos, needles[k]);
                cached[k] = h != nullptr ? static_cast<size_t>(h - text) : no_hit;
            }
            if (cached[k] < hit)
                hit = cached[k];
        }
        if (hit == no_hit)
            break;
        size_t end = line_end(text, hit, size);
        if (expression.needle_decides && sink.emit == nullptr) {
            // Counting only: the line's end is all there is to find.
            ++result.matches;
            pos = end;
            continue;
        }
        // pos is always a line start, so it can serve as the floor.
        size_t start = line_start(text, pos, hit);
        if (expression.needle_decides || decide_line(expression, text, fold_space, start, end)) {
            ++result.matches;
            uint64_t number = numbered ? counter.at(start) : 0;
            if (sink.emit != nullptr && !sink.emit(sink.context, text + start, end - start, number)) {
                result.stopped = true;
                break;
            }
        }
        // The whole line is passed, matching or not, so several hits in it count once.
        pos = end;
    }
    return result;
}

// ---- lines around the matches -------------------------------------------------

namespace {

// The start of the line before the one at p (which follows a line feed).
const char* previous_line(const char* floor, const char* p)
{
    // n - 1 leaves out the feed that ends the wanted line. p must lie after floor, or it wraps.
    auto n = static_cast<size_t>(p - floor);
    return floor + line_start(floor, 0, n - 1);
}

const char* next_line(const char* p, const char* end)
{
    return p + line_end(p, 0, static_cast<size_t>(end - p));
}

// A line belongs where it starts. Lines in the history lie before text and have negative offsets.
bool owns(const context_printer& c, const char* line)
{
    int64_t at = line - c.text;
    return at >= c.own_from && at < c.own_to;
}

bool emit_line(context_printer& c, line_kind kind, const char* line, const char* line_end,
               uint64_t number)
{
    // A line outside the range counts as printed, so the state moves on as if it had been and
    // separators come out the same.
    if (!owns(c, line))
        return true;
    c.own_matches += kind == lk_match;
    return c.sink.emit(c.sink.context, kind, line, static_cast<size_t>(line_end - line),
                       c.numbered ? number - c.number_shift : 0);
}

// After-lines from the last printed line up to limit.
bool print_after(context_printer& c, const char* limit)
{
    // after_left stays in the state, so after-lines cut off by the end of a block go on in the
    // next. A null printed_end means that the text does not follow a printed line.
    context_state& st = *c.state;
    while (c.printed_end != nullptr && st.after_left > 0 && c.printed_end < limit) {
        const char* next = next_line(c.printed_end, c.end);
        if (!emit_line(c, lk_context, c.printed_end, next, c.printed_end_number))
            return false;
        c.printed_end = c.low = next;
        ++c.printed_end_number;
        --st.after_left;
    }
    return true;
}

} // namespace

void context_own(context_printer& c, int64_t own_from, int64_t own_to)
{
    c.own_from = own_from;
    c.own_to = own_to;
}

// history must run up to text without a gap and begin at a line start, since before-lines are
// found by walking back from text into it.
void context_block_begin(context_printer& c, const char* history, const char* text, size_t size,
                         uint64_t first_number, bool numbered)
{
    const context_state& st = *c.state;
    c.history = history;
    c.text = text;
    c.end = text + size;
    c.numbered = numbered;
    bool follows = st.printed_any && st.unprinted == 0;
    c.printed_end = follows ? text : nullptr;
    c.printed_end_number = first_number;
    // The unprinted lines before the text, as many as before-lines may take.
    const char* low = text;
    uint64_t back = 0;
    while (back < st.unprinted && back < c.before && low > history) {
        low = previous_line(history, low);
        ++back;
    }
    c.low = low;
    // True when the walk reached the last printed line. With before 2, two unprinted lines are
    // both reached and need no separator; three are not.
    c.low_adjacent = st.printed_any && back == st.unprinted;
}

bool context_match(void* printer, const char* line, size_t length, uint64_t number)
{
    auto& c = *static_cast<context_printer*>(printer);
    context_state& st = *c.state;
    // After-lines of the previous match go first; they raise low, which keeps the before-lines
    // below from repeating them.
    if (!print_after(c, line))
        return false;
    const char* first = line;
    uint64_t first_number = number;
    for (uint32_t k = 0; k < c.before && first > c.low; ++k) {
        first = previous_line(c.history, first);
        --first_number;
    }
    if (!(first == c.low && c.low_adjacent) &&
        !emit_line(c, st.printed_any ? lk_separator : lk_maybe_separator, first, first, 0))
        return false;
    for (const char* p = first; p < line; ++first_number) {
        const char* next = next_line(p, line);
        if (!emit_line(c, lk_context, p, next, first_number))
            return false;
        p = next;
    }
    if (!emit_line(c, lk_match, line, line + length, number))
        return false;
    st.printed_any = true;
    st.after_left = c.after;
    c.printed_end = c.low = line + length;
    c.printed_end_number = number + 1;
    c.low_adjacent = true;
    return true;
}

bool context_block_end(context_printer& c)
{
    if (!print_after(c, c.end))
        return false;
    context_state& st = *c.state;
    // With nothing printed next to this block, its lines add to those left over from earlier
    // blocks.
    uint64_t unprinted = c.printed_end != nullptr ? count_lines(c.printed_end, c.end)
                                                  : st.unprinted + count_lines(c.text, c.end);
    // before + 1 is enough to tell that a gap is too wide to fill, so larger counts are cut to it.
    st.unprinted = unprinted > uint64_t{c.before} ? uint64_t{c.before} + 1 : unprinted;
    return true;
}

} // namespace search
