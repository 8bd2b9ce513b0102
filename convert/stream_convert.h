// One input of jtconv, from its first fill to its output: the output chosen
// by output_dir (standard output, a file under a directory, or the input
// replaced in place), the judgement of the code set, and the conversion
// fill by fill.
#pragma once

namespace convert {

// Converts the open input, known as name in output naming and messages
// ("stdin" for standard input, which is_stdin marks). Sets input_code
// when it judges the stream. Returns 0; -1 when anything failed; -2 when
// standard output failed, which no later input can mend either. Every
// failure but a closed pipe is reported on standard error, and the input is
// never changed unless it was replaced whole.
int convert_stream(int input, const char* name, bool is_stdin);

} // namespace convert
