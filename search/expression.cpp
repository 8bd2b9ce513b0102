/*
 * Turns the leading words of a list into a search expression and evaluates it on one line at a
 * time. The calls run in order: compile_expression makes tokens, check_expression tests them, one
 * of the two prepare functions builds postfix steps with their operands, and eval_expression runs
 * those steps. Checking and preparing share walk_tokens, so tokens that pass the check are
 * prepared by the very same walk. Operators apply from left to right without precedence: a -OR b
 * -AND c means (a -OR b) -AND c. Preparing also derives needles that every matching line must
 * hold, for discarding text before evaluation.
 */
#include "search/expression.h"

#include "support/char_class.h"
#include "support/text.h"
#include "support/wild_match.h"

#include <cstdlib>
#include <cstring>

namespace search {

namespace {

// The two arrays run in parallel: find_keyword returns an index into the first and token_kind uses
// it in the second. A new entry needs its counterpart at the same place, and the loop bound in
// find_keyword has to follow.
constexpr const char* const expr_keywords[] = {"(", ")", "-NOT", "-AND", "-OR"};
constexpr int16_t keyword_kinds[] = {tok_open, tok_close, tok_not, tok_and, tok_or};

enum : unsigned {
    allow_pattern = 0x01,
    allow_not = 0x04,
    allow_and_or = 0x08,
    allow_close = 0x10,
};

// Word of the end token when all words were taken, so that an error message always has a string to
// show. It is not allocated, so it must not be freed.
char empty_word[] = "";

// Keywords match in any case, the short forms only as written: "-or" is an operator, "-O" a
// pattern. No word is refused here; whatever is no operator counts as a pattern.
int16_t token_kind(const char* word)
{
    int keyword = find_keyword(word);
    if (keyword >= 0)
        return keyword_kinds[keyword];
    // The one-letter forms of the operator options work as operators too.
    if (std::strcmp(word, "-a") == 0)
        return tok_and;
    if (std::strcmp(word, "-o") == 0)
        return tok_or;
    if (std::strcmp(word, "-!") == 0)
        return tok_not;
    return tok_pattern;
}

bool accepted(int16_t kind, unsigned allowed)
{
    switch (kind) {
    case tok_pattern:
        return (allowed & allow_pattern) != 0;
    case tok_open:
        // Also let in straight after an operand, where only an operator fits: in a ( b the "("
        // then becomes a token and walk_operator reports it, instead of the expression silently
        // ending before it.
        return (allowed & (allow_not | allow_and_or)) != 0;
    case tok_close:
        return (allowed & allow_close) != 0;
    case tok_not:
        return (allowed & allow_not) != 0;
    default:
        return (allowed & allow_and_or) != 0;
    }
}

struct open_group {
    uint8_t op;   // combines the group's value with what stood before it
    bool negate;  // a -NOT stood before the "("
};

constexpr uint8_t no_op = 0xFF;

// Where the walk of the tokens stands: the token to read, the groups open,
// the operator and -NOT that wait for the next operand, the stack depth.
struct token_walk {
    const expr_token* tokens = nullptr;
    std::vector<expr_step>* steps = nullptr;
    std::vector<open_group> groups;
    size_t i = 0;
    size_t depth = 0;
    size_t max_depth = 1;
    uint8_t pending = no_op;
    bool negate = false;
};

// Appends a step and keeps count of the values evaluation will have on its stack: a match pushes
// one, -NOT replaces one, -AND and -OR turn two into one. For a -AND ( b -OR c ) the steps are a,
// b, c, or, and, so max_depth becomes 3.
void emit(token_walk& w, uint8_t op)
{
    // walk_operand has already moved past the operand, so its token is the one before w.i.
    w.steps->push_back({op, op == op_match ? static_cast<uint32_t>(w.i - 1) : 0});
    if (op == op_match && ++w.depth > w.max_depth)
        w.max_depth = w.depth;
    if (op == op_and || op == op_or)
        --w.depth;
}

// The group's own value is complete on the stack at this point. It has to be negated before it is
// combined with what stood before the "(", or the -NOT would cover that too.
void close_group(token_walk& w)
{
    open_group g = w.groups.back();
    w.groups.pop_back();
    if (g.negate)
        emit(w, op_not);
    if (g.op != no_op)
        emit(w, g.op);
}

// The -NOTs and "("s up to an operand, and the operand; false when the
// tokens end first.
bool walk_operand(token_walk& w, expr_error* error)
{
    for (;;) {
        const expr_token& t = w.tokens[w.i];
        if (t.code == tok_end) {
            *error = {tok_end, t.word};
            return false;
        }
        ++w.i;
        if (t.code == tok_not) {
            w.negate = !w.negate;
        } else if (t.code == tok_open) {
            // The waiting operator and -NOT belong to the whole group, so they are put aside until
            // close_group and the inside starts with neither.
            w.groups.push_back({w.pending, w.negate});
            w.pending = no_op;
            w.negate = false;
        } else {
            break;
        }
    }
    // A pattern, or a -AND / -OR that began the expression: a pattern for its text.
    emit(w, op_match);
    // The -NOT goes out before the waiting operator and so covers this operand alone: a -AND -NOT
    // b gives a, b, not, and.
    if (w.negate)
        emit(w, op_not);
    if (w.pending != no_op)
        emit(w, w.pending);
    w.negate = false;
    w.pending = no_op;
    return true;
}

enum : uint8_t { walk_more, walk_done, walk_failed };

// The ")"s after an operand, and the operator that joins the next.
uint8_t walk_operator(token_walk& w, expr_error* error)
{
    for (;;) {
        const expr_token& u = w.tokens[w.i];
        if (u.code == tok_end) {
            // Groups still open at the end are closed here, innermost first, so ( a -OR b is
            // accepted and means the same as ( a -OR b ).
            while (!w.groups.empty())
                close_group(w);
            return walk_done;
        }
        ++w.i;
        if (u.code == tok_close) {
            if (w.groups.empty())
                return walk_done;
            close_group(w);
        } else if (u.code == tok_and || u.code == tok_or) {
            w.pending = u.code == tok_and ? op_and : op_or;
            return walk_more;
        } else {
            *error = {u.code, u.word};
            // An operand must be followed by ")", -AND, -OR or the end. From compile_expression's
            // tokens only a "(" can arrive here.
            return walk_failed;
        }
    }
}

// Walks the tokens in the order evaluation reads them and writes the
// postfix steps; a match step holds the index of its token.
bool walk_tokens(const expr_token* tokens, expr_error* error, std::vector<expr_step>* steps,
                 size_t* stack_depth)
{
    token_walk w;
    w.tokens = tokens;
    w.steps = steps;
    for (;;) {
        if (!walk_operand(w, error))
            return false;
        uint8_t next = walk_operator(w, error);
        if (next == walk_failed)
            return false;
        if (next == walk_done) {
            *stack_depth = w.max_depth;
            return true;
        }
    }
}

// Reads the wrapped pattern element by element to pick the cheapest way of matching it. The
// longest literal run becomes the needle, which any matching line must contain: foo, wrapped as
// *foo*, is a plain substring search, while ab*cd stays a wildcard with the needle ab.
void classify_operand(expr_operand* operand)
{
    const char* p = operand->wrapped.c_str();
    std::string run;
    std::string longest;
    bool plain = true;  // only literal bytes between the two stars
    int elements = 0;
    int stars = 0;
    bool last_is_star = false;
    for (;;) {
        wild_element e = wild_next_element(p);
        if (e.kind == we_end)
            break;
        ++elements;
        last_is_star = e.kind == we_star;
        if (e.kind == we_byte) {
            run += static_cast<char>(e.byte);
        } else {
            // Any element that is not a literal byte ends the run. Of equally long runs the first
            // is kept.
            if (run.size() > longest.size())
                longest = run;
            run.clear();
            if (e.kind == we_star)
                ++stars;
            else
                plain = false;
        }
        p = e.next;
    }
    if (run.size() > longest.size())
        longest = run;
    operand->needle = longest;
    wild_compile(operand->wrapped.c_str(), &operand->program);
    // A single star matches every line. For a substring the last element must really be a star,
    // since the appended one could have been read as part of the element before it.
    if (elements == 1 && stars == 1)
        operand->kind = mk_always;
    else if (plain && stars == 2 && last_is_star)
        operand->kind = mk_substring;
    else
        operand->kind = mk_wildcard;
}

// A condition each matching line meets: it contains at least one of the needles. With any set
// nothing is known about the line; with any clear and no needles, no line can match.
struct requirement {
    bool any;
    std::vector<std::string> needles;
};

// An empty list gives SIZE_MAX.
size_t shortest(const requirement& r)
{
    size_t n = SIZE_MAX;
    for (const std::string& s : r.needles)
        n = s.size() < n ? s.size() : n;
    return n;
}

// A line matching an -AND meets both conditions, so either one alone is a valid filter. The one
// with fewer needles is kept, then the one whose shortest needle is longer: for a -AND ( b -OR c )
// that is a alone. An empty list wins as well, since nothing can match then.
requirement both(requirement a, requirement b)
{
    if (a.any)
        return b;
    if (b.any)
        return a;
    if (a.needles.size() != b.needles.size())
        return a.needles.size() < b.needles.size() ? a : b;
    return shortest(a) >= shortest(b) ? a : b;
}

// A line matching an -OR may hold a needle of either side, so the lists are joined. If one side
// demands nothing, or the joined list would exceed max_needles, the condition is dropped, which
// costs speed but loses no match.
requirement either(requirement a, requirement b)
{
    if (a.any || b.any || a.needles.size() + b.needles.size() > max_needles)
        return {true, {}};
    for (std::string& s : b.needles)
        a.needles.push_back(std::move(s));
    return a;
}

} // namespace

int find_keyword(const char* word)
{
    for (int i = 0; i < 5; ++i)
        if (compare_nocase(expr_keywords[i], word) == 0)
            return i;
    return -1;
}

// Takes words until the first one that cannot continue the expression: from a -OR b c it takes
// three, because a pattern cannot follow a pattern. The caller releases the array with std::free;
// the words are not copied and must outlive it. Returns null when memory runs out.
expr_token* compile_expression(int count, char** words)
{
    auto tokens = static_cast<expr_token*>(std::malloc(sizeof(expr_token) * (static_cast<size_t>(count) + 1)));
    if (tokens == nullptr)
        return nullptr;
    // At the start -AND and -OR are let in too; walk_operand then treats such a word as a pattern
    // for its own text.
    unsigned allowed = allow_pattern | allow_not | allow_and_or;
    int depth = 0;
    int i = 0;
    for (; i < count; ++i) {
        int16_t kind = token_kind(words[i]);
        if (!accepted(kind, allowed))
            break;
        tokens[i] = {kind, words[i]};
        switch (kind) {
        case tok_pattern:
            allowed = allow_and_or | (depth > 0 ? allow_close : 0u);
            break;
        case tok_open:
            allowed = allow_pattern | allow_not;
            ++depth;
            break;
        case tok_close:
            --depth;
            allowed = allow_and_or | (depth > 0 ? allow_close : 0u);
            break;
        case tok_not:
            allowed = allow_pattern;
            break;
        default:
            allowed = allow_pattern | allow_not;
            break;
        }
    }
    // The end token carries the word that stopped the loop, which is also what an error at the end
    // of the tokens reports.
    tokens[i] = {tok_end, i < count ? words[i] : empty_word};
    return tokens;
}

size_t expression_taken(const expr_token* tokens)
{
    size_t i = 0;
    while (tokens[i].code != tok_end)
        ++i;
    return i;
}

// Performs the full walk and throws the steps away. The error is filled in only when the result is
// false, and its word points into the tokens.
bool check_expression(const expr_token* tokens, expr_error* error)
{
    std::vector<expr_step> steps;
    size_t depth;
    return walk_tokens(tokens, error, &steps, &depth);
}

namespace {

// The steps of the checked tokens, each match step with an operand made
// by classify from its word.
template <class Classify>
void prepare_steps(const expr_token* tokens, search_expression* expression, Classify&& classify)
{
    expr_error error;
    expression->steps.clear();
    expression->operands.clear();
    // The result is ignored because the tokens must already have passed check_expression.
    walk_tokens(tokens, &error, &expression->steps, &expression->stack_depth);
    for (expr_step& step : expression->steps) {
        if (step.op != op_match)
            continue;
        expr_operand operand;
        classify(tokens[step.operand].word, &operand);
        expression->operands.push_back(std::move(operand));
        // Until here the step held a token index; now it holds an operand index. For a -OR b the
        // token indexes 0 and 2 become 0 and 1.
        step.operand = static_cast<uint32_t>(expression->operands.size() - 1);
    }
    // Evaluation writes into this space without bounds checks, so it needs the depth counted by
    // the walk.
    expression->values.assign(expression->stack_depth, 0);
}

// What every matching line holds, from the operands' needles; an operand
// that matches no line requires what cannot be found.
requirement line_requirement(const search_expression& expression)
{
    std::vector<requirement> stack;
    for (const expr_step& step : expression.steps) {
        if (step.op == op_match) {
            const expr_operand& o = expression.operands[step.operand];
            if (o.kind == mk_never)
                stack.push_back({false, {}});
            else if (o.kind == mk_always || o.needle.empty())
                stack.push_back({true, {}});
            else
                stack.push_back({false, {o.needle}});
        } else if (step.op == op_not) {
            // Knowing what a match must contain says nothing about the lines that do not match, so
            // a -NOT drops the condition.
            stack.back() = {true, {}};
        } else {
            requirement b = std::move(stack.back());
            stack.pop_back();
            requirement a = std::move(stack.back());
            stack.back() = step.op == op_and ? both(std::move(a), std::move(b))
                                             : either(std::move(a), std::move(b));
        }
    }
    return stack.empty() ? requirement{true, {}} : std::move(stack.back());
}

void plan_requirement(search_expression* expression, bool folded)
{
    requirement r = line_requirement(*expression);
    expression->filtered = !r.any;
    expression->required = expression->filtered ? std::move(r.needles) : std::vector<std::string>{};
    // The needles are in their final place before a finder is planned for each of them.
    expression->required_finders.clear();
    for (const std::string& needle : expression->required) {
        byte_needle finder;
        plan_needle(&finder, needle.data(), needle.size(), folded);
        expression->required_finders.push_back(finder);
    }
}

} // namespace

// Neither the words nor the lines are folded here. With folded set, the words must come in folded
// and eval_expression must be given folded lines, as the operands' own finders are planned without
// the flag.
void prepare_expression(const expr_token* tokens, search_expression* expression, bool folded)
{
    expression->text_code = kc_none;
    prepare_steps(tokens, expression, [&](const char* word, expr_operand* operand) {
        compile_char_word(word, kc_none, folded, &operand->chars);  // for marking matches
        operand->wrapped.reserve(std::strlen(word) + 2);
        operand->wrapped.push_back('*');
        operand->wrapped.append(word);
        operand->wrapped.push_back('*');
        classify_operand(operand);
    });
    // Planned where the needles stay: a short string moves with its bytes.
    for (expr_operand& o : expression->operands)
        plan_needle(&o.finder, o.needle.data(), o.needle.size());
    plan_requirement(expression, folded);
    // With one substring operand, finding the needle already is the match. A needle containing a
    // newline is excluded, because in a block of text it could be found across two lines.
    expression->needle_decides =
        expression->steps.size() == 1 && expression->operands[0].kind == mk_substring &&
        expression->operands[0].needle.find('\n') == std::string::npos;
}

void prepare_char_expression(const expr_token* tokens, search_expression* expression,
                             const char_codes& codes)
{
    expression->text_code = codes.text_code;
    // One flag serves all needles because plan_requirement plans its finders with a single
    // setting.
    bool folded = false;
    prepare_steps(tokens, expression, [&](const char* word, expr_operand* operand) {
        operand->wrapped = word;
        compile_char_word(word, codes.word_code, codes.fold, &operand->chars);
        char_needle needle = char_word_needle(operand->chars, codes.text_code);
        operand->kind = needle.never ? mk_never : mk_chars;
        operand->needle = needle.bytes;
        operand->literal = needle.whole;
        folded = folded || needle.folded;
    });
    // Where one needle is folded all are: they then find a little more.
    for (expr_operand& o : expression->operands) {
        if (folded)
            for (char& c : o.needle)
                c = static_cast<char>(fold_upper(static_cast<unsigned char>(c)));
        plan_needle(&o.finder, o.needle.data(), o.needle.size(), folded);
    }
    plan_requirement(expression, folded);
    // A hit on the bytes may start in the middle of a character, so match_operand still has to
    // decide.
    expression->needle_decides = false;
}

namespace {

// A word of literal characters: its bytes where a unit of the line starts.
bool literal_found(const expr_operand& operand, kanji_code text_code, const char* line,
                   size_t length)
{
    auto text = reinterpret_cast<const unsigned char*>(line);
    for (size_t at = 0; at < length;) {
        const char* hit = find_needle(line + at, length - at, operand.finder);
        if (hit == nullptr)
            return false;
        auto place = static_cast<size_t>(hit - line);
        if (starts_unit(text_code, text, place))
            return true;
        // The hit began inside a unit, so the search goes on one byte later; a proper occurrence
        // may overlap the rejected one.
        at = place + 1;
    }
    return false;
}

} // namespace

bool match_operand(const expr_operand& operand, kanji_code text_code, const char* line,
                   size_t length)
{
    switch (operand.kind) {
    case mk_always:
        return true;
    case mk_never:
        return false;
    case mk_substring:
        return find_needle(line, length, operand.finder) != nullptr;
    case mk_chars:
        if (operand.literal)
            return literal_found(operand, text_code, line, length);
        // The needle search is a cheap way to refuse a line before the full match. An empty needle
        // means no such test exists.
        if (!operand.needle.empty() && find_needle(line, length, operand.finder) == nullptr)
            return false;
        return char_word_found(operand.chars, text_code, reinterpret_cast<const unsigned char*>(line),
                               length);
    default:
        if (!operand.needle.empty() && find_needle(line, length, operand.finder) == nullptr)
            return false;
        return wild_match_compiled(line, length, operand.program) == 0;
    }
}

// Runs the postfix steps on the value stack inside the expression, which is why the expression is
// not const and must not be evaluated by two threads at once. With a false, b true and c false, a
// -OR b -AND c leaves 1 after the or and 0 after the and.
bool eval_expression(search_expression& expression, const char* line, size_t length)
{
    uint8_t* values = expression.values.data();
    size_t top = 0;
    for (const expr_step& step : expression.steps) {
        switch (step.op) {
        case op_match:
            values[top++] =
                match_operand(expression.operands[step.operand], expression.text_code, line, length);
            break;
        case op_not:
            values[top - 1] = !values[top - 1];
            break;
        case op_and:
            --top;
            // Both sides are already computed, so nothing is skipped; the values are 0 or 1, which
            // makes the bitwise operators sufficient.
            values[top - 1] = values[top - 1] & values[top];
            break;
        default:
            --top;
            values[top - 1] = values[top - 1] | values[top];
            break;
        }
    }
    // An expression without steps matches no line.
    return top != 0 && values[0] != 0;
}

} // namespace search
