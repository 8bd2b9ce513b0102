// Search expressions from arbitrary word lists, evaluated on arbitrary
// lines: compiled, checked, prepared, then evaluated line by line against
// the recursive reference evaluation, and scanned as a block against a
// plain loop over its lines.
//
// Input: a separator byte, the number of words, a flag byte (bit 0: fold
// case as -i does, bit 1: line numbers, bits 2-7: stop the scan after that
// many matches, 0: never), then the words cut at the separator, and after
// the last word the text of the block.

#include "fuzz/fuzz_bytes.h"
#include "search/expression.h"
#include "search/line_search.h"
#include "support/char_class.h"
#include "tests/reference/expr_reference.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace search;

namespace {

// Each word in a block of its own size, so that the address sanitizer
// sees any read past its terminator.
struct word_list {
    std::vector<char*> words;  // ends with a null, as argv does
    ~word_list()
    {
        for (char* w : words)
            std::free(w);
    }
};

void add_word(word_list* list, const std::string& word)
{
    auto copy = static_cast<char*>(std::malloc(word.size() + 1));
    std::memcpy(copy, word.data(), word.size());
    copy[word.size()] = '\0';
    list->words.push_back(copy);
}

struct tokens_owner {
    expr_token* tokens;
    ~tokens_owner() { std::free(tokens); }
};

// Stars that the recursive matcher has to try places for; a run at the
// end of the pattern costs nothing.
int costly_star_runs(const char* pattern)
{
    int runs = 0;
    for (const char* p = pattern; *p != '\0'; ++p)
        if (*p == '*' && p[1] != '*' && p[1] != '\0')
            ++runs;
    return runs;
}

// About how many steps the reference evaluation takes on a line.
double reference_cost(const expr_token* tokens, size_t length)
{
    double cost = 0;
    for (const expr_token* t = tokens; t->code != tok_end; ++t) {
        std::string wrapped = std::string("*") + t->word + "*";
        double c = static_cast<double>(wrapped.size());
        for (int i = costly_star_runs(wrapped.c_str()); i > 0; --i)
            c *= static_cast<double>(length + 1);
        cost += c;
    }
    return cost;
}

struct found_line {
    size_t offset;
    size_t length;
    uint64_t number;
};

struct collector {
    const char* block;
    std::vector<found_line> lines;
    size_t stop_after;  // 0: never
};

bool collect(void* context, const char* line, size_t length, uint64_t number)
{
    auto c = static_cast<collector*>(context);
    c->lines.push_back({static_cast<size_t>(line - c->block), length, number});
    return c->stop_after == 0 || c->lines.size() < c->stop_after;
}

std::string folded(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(fold_upper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    byte_reader in{data, size};
    const char separator = static_cast<char>(take_byte(&in));
    const size_t wanted_words = take_byte(&in);
    const uint8_t flags = take_byte(&in);
    const bool fold = (flags & 1) != 0;
    const bool numbered = (flags & 2) != 0;
    const size_t stop_after = flags >> 2;
    std::string rest = take_rest(&in);

    word_list list;
    size_t at = 0;
    while (list.words.size() < wanted_words && at <= rest.size()) {
        size_t end = rest.find(separator, at);
        if (end == std::string::npos)
            end = rest.size();
        add_word(&list, rest.substr(at, end - at));
        at = end + 1;
    }
    const std::string text = at < rest.size() ? rest.substr(at) : std::string();
    const int count = static_cast<int>(list.words.size());
    list.words.push_back(nullptr);

    tokens_owner owner{compile_expression(count, list.words.data())};
    expr_token* tokens = owner.tokens;
    FUZZ_CHECK(tokens != nullptr);
    size_t taken = expression_taken(tokens);
    FUZZ_CHECK(taken <= static_cast<size_t>(count));
    for (size_t i = 0; i < taken; ++i)
        FUZZ_CHECK(tokens[i].word == list.words[i]);
    FUZZ_CHECK(tokens[taken].code == tok_end);
    if (taken < static_cast<size_t>(count))
        FUZZ_CHECK(tokens[taken].word == list.words[taken]);
    else
        FUZZ_CHECK(tokens[taken].word[0] == '\0');

    // As -i does: the kinds were decided on the words as typed.
    if (fold)
        for (size_t i = 0; i < taken; ++i)
            for (char* p = tokens[i].word; *p != '\0'; ++p)
                *p = static_cast<char>(fold_upper(static_cast<unsigned char>(*p)));

    expr_error error{0, nullptr};
    if (!check_expression(tokens, &error)) {
        // Evaluation refuses the same token, whatever the line.
        reference_outcome r = reference_eval(tokens, "", 0);
        FUZZ_CHECK(r.refused);
        FUZZ_CHECK(r.code == error.code);
        FUZZ_CHECK(std::strcmp(r.word, error.word) == 0);
        return 0;
    }

    search_expression expression;
    prepare_expression(tokens, &expression, fold);

    // The block in a block of its own size, and the place for its folded form.
    const size_t block_size = text.size();
    std::unique_ptr<char[]> block(new char[block_size + 1]);
    std::memcpy(block.get(), text.data(), block_size);
    std::unique_ptr<char[]> fold_space(new char[block_size + 1]);

    // What a plain loop over the lines finds.
    std::vector<found_line> want;
    const std::string match_text = fold ? folded(text) : text;
    double budget = 2e7;
    uint64_t number = 1;
    for (size_t start = 0; start < block_size; ++number) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? block_size : nl + 1;
        size_t length = end - start;
        std::unique_ptr<char[]> line(new char[length + 1]);
        std::memcpy(line.get(), match_text.data() + start, length);
        bool value = eval_expression(expression, line.get(), length);
        double cost = reference_cost(tokens, length);
        if (cost <= budget) {
            budget -= cost;
            reference_outcome r = reference_eval(tokens, line.get(), length);
            FUZZ_CHECK(!r.refused);
            FUZZ_CHECK(r.value == value);
        }
        if (value)
            want.push_back({start, length, numbered ? number : 0});
        start = end;
    }

    collector c{block.get(), {}, stop_after};
    scan_result result = scan_lines(expression, block.get(), block_size,
                                    fold ? fold_space.get() : nullptr, 1, numbered,
                                    {collect, &c});
    bool stops = stop_after != 0 && want.size() >= stop_after;
    if (stops)
        want.resize(stop_after);
    FUZZ_CHECK(result.stopped == stops);
    FUZZ_CHECK(result.matches == want.size());
    FUZZ_CHECK(c.lines.size() == want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        FUZZ_CHECK(c.lines[i].offset == want[i].offset);
        FUZZ_CHECK(c.lines[i].length == want[i].length);
        FUZZ_CHECK(c.lines[i].number == want[i].number);
    }
    return 0;
}
