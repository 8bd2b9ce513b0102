// What a code set's reader hands to a writer: one unit of the input, a
// character or a unit that is none. Every code set's reading and writing
// meet here, in Unicode; Shift-JIS and EUC meet by arithmetic instead
// wherever the arithmetic places a character (sjis_euc.h).
#pragma once

#include <cstdint>

namespace convert {

// The unit read is no character of the input code.
constexpr uint32_t no_char = 0xFFFFFFFF;

struct unit {
    uint32_t ucs;      // the character, or no_char
    uint8_t length;    // input bytes it takes; 0: it needs bytes past the end
    uint8_t columns;   // its Shift-JIS form's columns when the reader knows them, else 0
};

// Where a character has no place in the output, or a unit is no
// character: the geta mark in Shift-JIS and EUC, U+FFFD in UTF-8.
constexpr uint16_t geta_sjis = 0x81AC;
constexpr uint16_t geta_euc = 0xA2AE;
constexpr uint32_t replacement = 0xFFFD;

} // namespace convert
