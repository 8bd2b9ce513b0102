/*
 * Computes an expression's value straight from its tokens with two mutually recursive functions
 * that share one cursor. operand() takes a word, a negation or a bracketed group, and sequence()
 * combines operands strictly left to right, without precedence: a or b and c is (a or b) and c.
 * The first refused token stops the walk and is what the caller gets.
 */
#include "tests/reference/expr_reference.h"

#include "tests/reference/wild_reference.h"

#include <string>

using namespace search;

namespace {

struct walker {
    const expr_token* cursor;
    const unsigned char* line;
    size_t length;
    const word_matcher& matcher;
    reference_outcome outcome{false, false, 0, nullptr};

    void refuse(const expr_token& t)
    {
        // Outer calls may go on to refuse as they unwind; the first token refused is the one kept.
        if (!outcome.refused)
            outcome = {false, true, t.code, t.word};
    }

    bool operand()
    {
        const expr_token& t = *cursor;
        if (t.code == tok_end) {
            refuse(t);  // never read past the end mark
            return false;
        }
        ++cursor;
        if (t.code == tok_open)
            return sequence();
        if (t.code == tok_not)
            return !operand();
        if (matcher)
            return matcher(t.word, reinterpret_cast<const char*>(line), length);
        std::string wrapped = std::string("*") + t.word + "*";
        return wild_reference(line, length, wrapped.c_str()) == 0;
    }

    bool sequence()
    {
        bool value = operand();
        // The end mark is not consumed, so it also ends every enclosing group still open.
        while (!outcome.refused && cursor->code != tok_end) {
            const expr_token& t = *cursor++;
            if (t.code == tok_close)
                return value;
            // operand() stands on the left so that it runs whatever value is: short-circuiting
            // past it would leave the cursor on an unread operand.
            if (t.code == tok_and)
                value = operand() && value;
            else if (t.code == tok_or)
                value = operand() || value;
            else {
                refuse(t);
                return false;
            }
        }
        return value;
    }
};

} // namespace

reference_outcome reference_eval(const expr_token* tokens, const char* line, size_t length,
                                 const word_matcher& matcher)
{
    walker w{tokens, reinterpret_cast<const unsigned char*>(line), length, matcher};
    bool value = w.sequence();
    if (!w.outcome.refused)
        w.outcome.value = value;
    return w.outcome;
}
