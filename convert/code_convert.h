// The byte-level conversion of jtconv, free of any reading: decoding by the
// input code set, encoding by the output code set, and the line layout
// (line ends, tabs, -c, -w). Bytes go in as pieces of any size; the output
// never depends on where the pieces were cut.
//
// Rules a reader could get wrong:
// - CR LF, a lone CR and LF are each one line end; the line end written is
//   LF for EUC output or with cf_newline, else CR LF.
// - A pair is formed by its lead byte alone: any non-zero byte completes it,
//   an LF too. A zero byte is an ordinary single byte and never completes a
//   pair; the lead byte before it is then written as it stands.
// - Shift-JIS input drops Ctrl-Z (0x1A); other input keeps it.
// - EUC 0x8E is followed by a single-byte code: written as 0x8E and the
//   byte when that byte is katakana and the output is EUC, else the byte
//   alone.
// - A tab first rounds the column up to a multiple of 8, then counts 1: a
//   tab at column 0 leaves column 1, at column 3 column 9.
// - With line_width > 0 a line is broken after the character that takes the
//   column past line_width (a line of single bytes holds line_width + 1),
//   and before a tab whose rounded column lies past it. A break's line end
//   is written even under cf_clear_blank.
// - A lead byte or CR that ends a piece waits for the next one; at the end
//   of the input (finish_conversion) a waiting lead byte is written as it
//   stands and a waiting CR is a line end.
#pragma once

#include "support/kanji_code.h"
#include "support/platform.h"

#include <cstddef>
#include <cstdint>

namespace convert {

struct conversion_settings {
    kanji_code input_code;   // kc_none: every byte is a single-byte code
    kanji_code output_code;  // kc_euc, or the Shift-JIS form for the others
    uint16_t flags;          // cf_newline, cf_clear_blank
    int32_t line_width;      // 0 or less: no breaking
};

struct conversion_state {
    conversion_settings settings;
    int64_t column;   // what the current output line holds, by the tab rule
    int carried;      // lead byte or CR waiting for the next piece, or -1
    uint8_t line_end_size;    // 1: LF, 2: CR LF
    unsigned char kind[256];  // what each byte asks of the conversion loop
};

// Output room the conversion needs at least: out streams given to it must
// have a capacity of min_out_capacity bytes or more.
constexpr size_t min_out_capacity = 64;

// The most output room the conversion asks for at once: an out stream with
// out_block bytes more than this writes a file in whole blocks.
constexpr size_t longest_piece = 4096;
constexpr size_t most_piece_out = longest_piece * 5 + 8;

// Starts a stream: column 0, nothing waiting.
void start_conversion(conversion_state* state, const conversion_settings& settings);

// Converts size bytes at data into out. Every byte is consumed; a last lead
// byte or CR is kept in the state for the next call.
void convert_buffer(conversion_state* state, const unsigned char* data, size_t size,
                    out_stream* out);

// Ends the stream: writes what is still waiting. Does not flush out.
void finish_conversion(conversion_state* state, out_stream* out);

// Writes the high byte of code unless it is zero, then the low byte;
// returns the number of bytes written, 1 or 2.
int put_code(out_stream* out, uint16_t code);

} // namespace convert
