// jtconv -g: what each input is, told on standard output, and nothing
// converted. The line is "NAME: CODE (ENDS)", with ", N malformed" after
// it when units of the input are no character of CODE.
#pragma once

#include "convert/stream_convert.h"
#include "support/kanji_code.h"

#include <cstddef>
#include <cstdint>

namespace convert {

// The kinds of line end a text holds, counted across pieces.
struct line_end_kinds {
    bool lf = false;
    bool crlf = false;
    bool cr = false;
    bool cr_last = false;  // the last byte seen was a CR
};

void note_line_end_kinds(line_end_kinds* kinds, const unsigned char* text, size_t size);
// "none", "LF", "CRLF", "CR" or "mixed", once the text has ended.
const char* line_end_label(line_end_kinds kinds);

// Counts the units that are no character of a code, across pieces, as a
// conversion into UTF-8 marks them.
struct unit_count {
    kanji_code code;
    uint64_t malformed = 0;
    uint8_t jis_set = 0;       // JIS: the set escape sequences chose
    bool jis_shifted = false;  // JIS: SO shifted to katakana
};

// Counts the units that begin in [p, end); returns where a unit that end
// cuts begins, or end.
const unsigned char* count_units(unit_count* count, const unsigned char* p,
                                 const unsigned char* end);
// The bytes [p, end) that the input ended in the middle of.
void count_cut_unit(unit_count* count, const unsigned char* p, const unsigned char* end);

// Tells what the open input is, under name: with the settings' input code
// when one is set, else by the judgement of its fills. Returns 0; -1 when
// it could not be read or holds malformed units; -2 when standard output
// failed.
int guess_stream(const stream_settings& settings, int input, const char* name);

} // namespace convert
