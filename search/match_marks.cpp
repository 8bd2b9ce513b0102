/*
 * Works out which bytes of a line to mark as matched. positive_operands replays the expression's
 * steps once to learn which operands stand under an even number of negations. marked_runs then
 * takes that result, collects the spans of those operands in one line and joins them. The flags
 * are indexed like expression.operands, so both calls need the same operand order.
 */
#include "search/match_marks.h"

#include <algorithm>

namespace search {

std::vector<bool> positive_operands(const search_expression& expression)
{
    // The operands each value on the evaluation stack was made of.
    std::vector<bool> positive(expression.operands.size(), true);
    std::vector<std::vector<uint32_t>> stack;
    for (const expr_step& step : expression.steps) {
        if (step.op == op_match) {
            stack.push_back({step.operand});
        } else if (step.op == op_not) {
            // A negation flips every operand below it. For a, b, not, or, not, b flips twice and
            // ends positive, while a flips once and does not.
            for (uint32_t k : stack.back())
                positive[k] = !positive[k];
        } else {
            std::vector<uint32_t> b = std::move(stack.back());
            stack.pop_back();
            stack.back().insert(stack.back().end(), b.begin(), b.end());
        }
    }
    return positive;
}

namespace {

// A word of literal bytes: its places found by the needle, one after another.
void literal_spans(const expr_operand& operand, const char* line, size_t length,
                   std::vector<text_span>* spans)
{
    size_t n = operand.needle.size();
    // The search resumes after each hit, so spans of one word never overlap: "aa" in "aaa" gives
    // only [0, 2). An empty needle would never advance, which is why marked_runs keeps it away
    // from here.
    for (size_t at = 0; at + n <= length;) {
        const char* hit = find_needle(line + at, length - at, operand.finder);
        if (hit == nullptr)
            break;
        auto begin = static_cast<size_t>(hit - line);
        spans->push_back({begin, begin + n});
        at = begin + n;
    }
}

} // namespace

void marked_runs(const search_expression& expression, const std::vector<bool>& positive,
                 const char* line, size_t length, std::vector<text_span>* runs)
{
    runs->clear();
    auto text = reinterpret_cast<const unsigned char*>(line);
    for (size_t k = 0; k < expression.operands.size(); ++k) {
        const expr_operand& o = expression.operands[k];
        if (!positive[k] || o.kind == mk_never)
            continue;
        if (o.kind == mk_substring && !o.needle.empty() && !o.chars.fold)
            literal_spans(o, line, length, runs);
        else
            char_word_spans(o.chars, expression.text_code, text, length, runs);
    }
    std::sort(runs->begin(), runs->end(),
              [](const text_span& a, const text_span& b) { return a.begin < b.begin; });
    // Joins in place, as kept never passes the span being read. Touching spans join too: [0, 3),
    // [2, 5), [5, 6), [8, 9) become [0, 6), [8, 9).
    size_t kept = 0;
    for (const text_span& s : *runs) {
        if (kept != 0 && s.begin <= (*runs)[kept - 1].end)
            (*runs)[kept - 1].end = std::max((*runs)[kept - 1].end, s.end);
        else
            (*runs)[kept++] = s;
    }
    runs->resize(kept);
}

} // namespace search
