// One input of jtconv, from its first fill to its output: the output the
// settings choose (standard output, a file under a directory, or the input
// replaced in place), the judgement of the code set, and the conversion
// fill by fill.
#pragma once

#include "convert/code_convert.h"
#include "support/kanji_code.h"
#include "support/platform.h"

#include <cstdint>

namespace convert {

// What every stream of a run is converted by.
struct stream_settings {
    conversion_settings conversion;  // input_code kc_none: each stream is judged
    int32_t judge_size;              // fill size the judgement reads, at least 256
    const char* output_dir;          // null or "-": standard output; ".": in place
};

// Converts the open input, known as name in output naming and messages
// ("stdin" for standard input, which is_stdin marks). *code, when given,
// gets the code the input was read in (its judgement, without one set).
// Returns 0; -1 when anything failed; -2 when standard output failed,
// which no later input can mend either. Every failure but a closed pipe is
// reported on standard error, and the input is never changed unless it was
// replaced whole.
int convert_stream(const stream_settings& settings, int input, const char* name, bool is_stdin,
                   kanji_code* code = nullptr);

// The status of the open input, reported on standard error where it
// cannot be had or names a directory (false).
bool readable_status(int input, const char* name, file_status* status);

} // namespace convert
