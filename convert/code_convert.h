// The byte-level conversion of jtconv, free of any reading: decoding by the
// input code set, encoding by the output code set, and the line layout
// (line_layout.h). Bytes go in as pieces of any size; the output never
// depends on where the pieces were cut.
//
// Rules a reader could get wrong:
// - Between Shift-JIS and EUC the arithmetic of kanji_code.h converts every
//   pair it maps into rows 1-94, characters or not, as it always has; what
//   it cannot place (a Shift-JIS pair with lead byte F0-FC, an EUC 8F
//   sequence) goes through Unicode. Every other direction goes through
//   Unicode; the code set's header tells how its units are formed.
// - A character with no place in the output, and a unit that is no
//   character of the input, is written as the geta mark (Shift-JIS, EUC)
//   or U+FFFD (UTF-8), one per unit, and counted in the state.
// - A Shift-JIS or EUC pair is formed by its lead byte alone between the
//   two: any non-zero byte completes it, an LF too. A zero byte is an
//   ordinary single byte and never completes a pair; the lead byte before
//   it is written as it stands.
// - Shift-JIS input drops Ctrl-Z (0x1A); other input keeps it.
// - EUC 0x8E is followed by a single-byte code: written as 0x8E and the
//   byte when that byte is katakana and the output is EUC, else the byte
//   alone.
// - A UTF-8 byte order mark that begins the input is dropped.
// - A unit or CR that ends a piece waits for the next one; at the end of
//   the input (finish_conversion) a waiting CR is a line end, and between
//   Shift-JIS and EUC waiting bytes are written as they stand, else they
//   are no character.
#pragma once

#include "support/code_sets.h"
#include "support/kanji_code.h"
#include "support/platform.h"

#include <cstddef>
#include <cstdint>

namespace convert {

enum : uint16_t {
    cf_newline = 0x01,      // every line end is LF alone
    cf_clear_blank = 0x02,  // a line end that would end an empty line is dropped
    cf_guess = 0x04,        // tell each input's code and line ends, convert nothing
};

struct conversion_settings {
    kanji_code input_code;   // kc_none: every byte is a single-byte code
    kanji_code output_code;  // kc_euc, kc_utf8, kc_jis, or the Shift-JIS form for the others
    uint16_t flags;          // cf_newline, cf_clear_blank
    int32_t line_width;      // 0 or less: no breaking
};

struct conversion_state {
    conversion_settings settings;
    int64_t column;   // what the current output line holds, by the tab rule
    uint64_t lost;    // units written as the mark of no place
    unsigned char carried[7];  // the start of a unit, or a CR, waiting for the next piece
    uint8_t carried_size;
    bool bom_pending;         // UTF-8 input whose first bytes may still be a BOM
    uint8_t jis_designated;   // JIS input: the set escape sequences chose
    bool jis_shifted;         // JIS input: SO shifted to katakana over it
    uint8_t jis_out_set;      // JIS output: the set written last
    uint8_t line_end_size;    // 1: LF, 2: CR LF
    unsigned char kind[256];  // what each byte asks of the conversion loop
};

// Output room the conversion needs at least: out streams given to it must
// have a capacity of min_out_capacity bytes or more.
constexpr size_t min_out_capacity = 64;

// The most output room the conversion asks for at once: an out stream with
// out_block bytes more than this writes a file in whole blocks. One input
// byte makes at most most_out_per_byte output bytes, in any code.
constexpr size_t longest_piece = 4096;
constexpr size_t most_out_per_byte = most_out_per_byte_of_all();
constexpr size_t most_piece_out = longest_piece * most_out_per_byte + 8;

// Starts a stream: column 0, nothing waiting.
void start_conversion(conversion_state* state, const conversion_settings& settings);

// The stream so far was ASCII, converted in another code; it goes on in
// code from here. Only a CR may wait in the state.
void continue_in_code(conversion_state* state, kanji_code code);

// Converts size bytes at data into out. Every byte is consumed; a unit or
// CR cut by the end of the piece is kept in the state for the next call.
void convert_buffer(conversion_state* state, const unsigned char* data, size_t size,
                    out_stream* out);

// Ends the stream: writes what is still waiting. Does not flush out.
void finish_conversion(conversion_state* state, out_stream* out);

} // namespace convert
