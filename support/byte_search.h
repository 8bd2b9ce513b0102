// Finding a run of bytes, and counting one byte, in large blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// A needle with the positions whose bytes are rarest in ordinary text and
// source code: a block is scanned for the two rarest at once (with AVX2
// the third too, in needles of three bytes or more), and only places
// where all agree are compared in full.
struct byte_needle {
    const char* bytes;
    size_t length;
    size_t rare1;  // rare1 <= rare2 < length
    size_t rare2;
    size_t rare3;  // < length; rare2 in needles shorter than three
    // Found where the text folded with fold_upper holds the bytes, without
    // folding the text first. The bytes must then be folded already.
    bool folded;
};

void plan_needle(byte_needle* needle, const char* bytes, size_t length, bool folded = false);

// First place of the needle in hay[0, size), or null.
const char* find_needle(const char* hay, size_t size, const byte_needle& needle);

// Number of bytes equal to c in [begin, begin + size).
size_t count_byte(const char* begin, size_t size, char c);
