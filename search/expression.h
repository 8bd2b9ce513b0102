// The search expression: wildcard words joined by -AND, -OR and -NOT and
// grouped by parentheses, compiled once and evaluated on every line.
//
// AND and OR have equal precedence and apply left to right:
// "a -or b -and c" is (a OR b) AND c. NOT applies to the operand after it.
// A word matches when it matches some run of bytes of the line (the line
// with its line feed), that is when "*word*" matches the whole line.
#pragma once

#include "support/byte_search.h"
#include "support/char_match.h"
#include "support/wild_match.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace search {

enum : int16_t {
    tok_pattern = 0,
    tok_open = 1,
    tok_close = 2,
    tok_not = 9,
    tok_and = 10,
    tok_or = 11,
    tok_end = 255,
};

struct expr_token {
    int16_t code;
    char* word;  // the command-line word; tok_end holds the first word not taken, or ""
};

// Position 0 to 4 of word among "(", ")", "-NOT", "-AND", "-OR" compared
// ignoring letter case, or -1.
int find_keyword(const char* word);

// Takes words from the front for as long as they can continue the
// expression. Returns count + 1 tokens (malloc), ended by a tok_end token
// whose position is the number of words taken. Null only without memory.
expr_token* compile_expression(int count, char** words);

// Number of words the compiled expression took.
size_t expression_taken(const expr_token* tokens);

// The first token that evaluation would refuse, found without any line:
// an operator position holding a "(", a pattern or "-NOT", or the end mark
// standing where an operand is expected (code 255).
struct expr_error {
    int code;
    const char* word;
};
bool check_expression(const expr_token* tokens, expr_error* error);

// How one operand is decided on a line.
enum match_kind : uint8_t {
    mk_always,     // "*word*" matches every line, the empty one included
    mk_substring,  // the line contains `needle`
    mk_wildcard,   // wild_match on the whole line; `needle` must occur first
    mk_chars,      // the word found by characters; `needle` must occur first
    mk_never,      // no line: a literal character has no form in the text's code
};

struct expr_operand {
    match_kind kind;
    std::string wrapped;  // "*" word "*"
    std::string needle;   // bytes any matching line contains (may be empty)
    byte_needle finder;   // for needle
    wild_compiled program;  // for mk_wildcard
    char_word chars;        // for mk_chars, and for marking matches in bytes
    bool literal = false;   // mk_chars: the needle is the word, found where a unit starts
};

enum : uint8_t { op_match, op_not, op_and, op_or };

struct expr_step {
    uint8_t op;
    uint32_t operand;  // for op_match
};

// A checked expression ready for evaluation: the token walk turned into
// postfix steps, so that evaluating a line needs no recursion however deep
// the groups are nested.
constexpr size_t max_needles = 4;

struct search_expression {
    search_expression() = default;
    // The operands' finders point into their own strings.
    search_expression(const search_expression&) = delete;
    search_expression& operator=(const search_expression&) = delete;

    std::vector<expr_operand> operands;
    kanji_code text_code;  // of the lines under mk_chars
    std::vector<expr_step> steps;
    size_t stack_depth;
    std::vector<uint8_t> values;  // evaluation stack, sized once
    // A line can satisfy the expression only if it contains one of these.
    // Meaningless when `filtered` is false.
    bool filtered;
    std::vector<std::string> required;  // at most max_needles
    std::vector<byte_needle> required_finders;
    // A line holding the one required needle matches: nothing to evaluate.
    bool needle_decides;
};

// Builds the evaluation form of tokens that passed check_expression. With
// folded set, the words were folded with fold_upper and lines will be too:
// the required needles then find their lines in the unfolded text.
void prepare_expression(const expr_token* tokens, search_expression* expression,
                        bool folded = false);

// Words read in one code and matched by characters in lines of another.
struct char_codes {
    kanji_code word_code;  // Shift-JIS, EUC or UTF-8
    kanji_code text_code;  // any of those, or JIS
    bool fold;             // the letters of char_match.h in either case
};

// The same for words matched by characters: lines are never folded.
void prepare_char_expression(const expr_token* tokens, search_expression* expression,
                             const char_codes& codes);

// Whether the line (its bytes, line feed included when it has one) satisfies
// the expression. Every operand is evaluated.
bool eval_expression(search_expression& expression, const char* line, size_t length);

// Decides one operand on a line in the text code of its expression.
bool match_operand(const expr_operand& operand, kanji_code text_code, const char* line,
                   size_t length);

} // namespace search
