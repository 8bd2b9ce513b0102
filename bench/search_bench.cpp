// Microbenchmarks of the search: wild_match on single lines, expression
// evaluation line by line, and the block scan that rpsearch runs on every
// buffer it reads. Bytes per second are bytes of text searched.

#include "bench/bench_text.h"
#include "search/expression.h"
#include "search/line_search.h"
#include "support/char_class.h"
#include "support/wild_match.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace search;

namespace {

// Built on the first call and kept, so offsets into it stay valid; callers fetch it before their
// timed loop, which leaves the building out of the figures.
const std::string& sample()
{
    static const std::string text = bench_text::header_lines(1 << 20);
    return text;
}

// Line i runs from starts[i] up to starts[i + 1], its LF included. The last entry is the text's
// size and begins no line, so loops over lines stop at i + 1 < size().
const std::vector<size_t>& sample_starts()
{
    static const std::vector<size_t> starts = bench_text::line_starts(sample());
    return starts;
}

std::string folded(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = static_cast<char>(fold_upper(static_cast<unsigned char>(c)));
    return out;
}

// A compiled, checked and prepared expression of the words given, folded
// as rpsearch's main folds them under -i.
struct expression_of {
    // words points into these strings, so they must not change or move once the constructor is
    // done.
    std::vector<std::string> storage;
    std::vector<char*> words;
    expr_token* tokens = nullptr;
    search_expression expression;

    expression_of(std::vector<std::string> w, bool fold) : storage(std::move(w))
    {
        for (std::string& s : storage) {
            // Folding comes before s.data() is taken, since the assignment may replace the
            // string's buffer.
            if (fold)
                s = folded(s);
            words.push_back(s.data());
        }
        // A null pointer ends the list as in argv; the count passed on leaves it out.
        words.push_back(nullptr);
        tokens = compile_expression(static_cast<int>(storage.size()), words.data());
        expr_error error;
        if (tokens == nullptr || !check_expression(tokens, &error))
            std::abort();
        prepare_expression(tokens, &expression, fold);
    }
    ~expression_of() { std::free(tokens); }
};

void run_wild_match(benchmark::State& state, const char* pattern)
{
    const std::string& text = sample();
    const std::vector<size_t>& starts = sample_starts();
    size_t matches = 0;
    for (auto _ : state) {
        // Counted afresh in each pass, so the counter shows one pass however many iterations run.
        matches = 0;
        for (size_t i = 0; i + 1 < starts.size(); ++i)
            matches += wild_match(text.data() + starts[i], starts[i + 1] - starts[i], pattern) == 0;
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["matches"] = static_cast<double>(matches);
}

// The worst case of a matcher that backtracks over every star.
void wild_match_stars(benchmark::State& state)
{
    // The text holds no b, so a backtracking matcher would try the ways of sharing out the letters
    // among the stars before it fails.
    std::string text(5000, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(wild_match(text.data(), text.size(), "a*a*a*a*a*a*a*a*a*a*a*b"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void run_eval(benchmark::State& state, std::vector<std::string> words)
{
    expression_of e(std::move(words), false);
    const std::string& text = sample();
    const std::vector<size_t>& starts = sample_starts();
    size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (size_t i = 0; i + 1 < starts.size(); ++i)
            matches += eval_expression(e.expression, text.data() + starts[i], starts[i + 1] - starts[i]);
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["matches"] = static_cast<double>(matches);
}

struct counting_sink {
    uint64_t lines = 0;
    uint64_t bytes = 0;
};

// Counts a reported line instead of writing it. bytes takes in length and number only so that they
// are used; lines is what run_scan reports.
bool count_line(void* context, const char* line, size_t length, uint64_t number)
{
    auto c = static_cast<counting_sink*>(context);
    benchmark::DoNotOptimize(line);
    c->lines += 1;
    c->bytes += length + number;
    return true;
}

void run_scan(benchmark::State& state, std::vector<std::string> words, bool fold, bool numbered)
{
    expression_of e(std::move(words), fold);
    const std::string& text = sample();
    // As long as the text, so a block's folding space lies at the block's own offset; empty when
    // nothing is folded.
    std::string fold_space(fold ? text.size() : 0, '\0');
    char* space = fold ? fold_space.data() : nullptr;
    // rpsearch scans the buffer it reads: blocks of 256 KiB of whole lines.
    constexpr size_t block = 256 * 1024;
    std::vector<std::pair<size_t, size_t>> blocks;
    for (size_t start = 0; start < text.size();) {
        // One past the last LF at or before start + block, so a block ends with a whole line. An
        // LF exactly at start + block makes the block one byte longer than block.
        size_t end = start + block < text.size() ? text.rfind('\n', start + block) + 1 : text.size();
        // With no LF found, npos + 1 wraps to 0; an LF just before start gives start itself.
        // Either way the rest of the text becomes one block, else the loop would not advance.
        if (end <= start)
            end = text.size();
        blocks.emplace_back(start, end);
        start = end;
    }
    counting_sink counter;
    line_sink sink{count_line, &counter};
    for (auto _ : state) {
        counter = {};
        uint64_t number = 1;
        for (auto [start, end] : blocks) {
            scan_result r = scan_lines(e.expression, text.data() + start, end - start,
                                       space ? space + start : nullptr, number, numbered, sink);
            benchmark::DoNotOptimize(r);
            // Makes number the line number of the next block's first line. The count runs inside
            // the timed loop, so the numbered figures include it.
            if (numbered)
                number += count_lines(text.data() + start, text.data() + end);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["matches"] = static_cast<double>(counter.lines);
}

struct named_words {
    const char* name;
    std::vector<std::string> words;
};

const std::vector<named_words>& expressions()
{
    static const std::vector<named_words> list = {
        {"rare_literal", {"strerror_r"}},
        {"common_literal", {"int"}},
        {"two_literals_and", {"static", "-and", "inline"}},
        {"wildcard_a?c", {"a?c"}},
        {"wildcard_[a-c]x*y", {"[a-c]x*y"}},
        {"not_e", {"-not", "e"}},
        {"or_and_not", {"(", "memcpy", "-or", "memmove", ")", "-and", "-not", "__restrict"}},
        {"no_needle", {"*"}},
    };
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    for (const char* pattern : {"*strerror_r*", "*int*", "*a?c*", "*[a-c]x*y*", "*zzzz*"})
        benchmark::RegisterBenchmark((std::string("wild_match/") + pattern).c_str(),
                                     [pattern](benchmark::State& s) { run_wild_match(s, pattern); });
    benchmark::RegisterBenchmark("wild_match/a*a*...*b_on_5000_a", wild_match_stars);

    // The library may call the function several times to settle the iteration count, so the lambda
    // keeps the words and hands run_eval a fresh copy to move from.
    for (const named_words& e : expressions())
        benchmark::RegisterBenchmark((std::string("eval_expression/") + e.name).c_str(),
                                     [w = e.words](benchmark::State& s) { run_eval(s, w); });

    for (const named_words& e : expressions()) {
        benchmark::RegisterBenchmark((std::string("scan_lines/") + e.name).c_str(),
                                     [w = e.words](benchmark::State& s) { run_scan(s, w, false, false); });
        benchmark::RegisterBenchmark((std::string("scan_lines/") + e.name + "/numbered").c_str(),
                                     [w = e.words](benchmark::State& s) { run_scan(s, w, false, true); });
    }
    // expression_of folds the word, so it can stand in lower case here; folded, it finds ErrorCode
    // as well as strerror_r.
    benchmark::RegisterBenchmark("scan_lines/ignore_case_error",
                                 [](benchmark::State& s) { run_scan(s, {"error"}, true, false); });
    benchmark::RegisterBenchmark("scan_lines/ignore_case_wildcard_e*r",
                                 [](benchmark::State& s) { run_scan(s, {"e*r"}, true, false); });

    // Initialize takes the library's own flags out of argv; an argument left over ends the program
    // with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
