// Evaluation of a compiled token array by the plain recursive walk: a
// sequence is an operand followed by operator-operand pairs, every operand
// is evaluated, and a pattern operand is "*word*" matched by the reference
// matcher. For checking the postfix evaluation against.
#pragma once

#include "search/expression.h"

#include <cstddef>
#include <functional>

struct reference_outcome {
    bool value;
    bool refused;      // evaluation met a token it cannot take
    int code;          // that token's code (255: the end mark where an operand was due)
    const char* word;  // and its word
};

// How a word is matched on a line: by default "*word*" by the reference
// matcher.
using word_matcher = std::function<bool(const char* word, const char* line, size_t length)>;

reference_outcome reference_eval(const search::expr_token* tokens, const char* line, size_t length,
                                 const word_matcher& matcher = nullptr);
