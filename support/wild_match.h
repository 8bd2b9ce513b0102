// Whole-text wildcard matching.
//
// wild_match(text, length, pattern) is 0 when pattern accounts for every
// byte of text, non-zero otherwise. The text is length bytes and may hold
// any byte, zero included; the pattern is a NUL-terminated word. Bytes are
// compared as unsigned values, without case folding and without regard to
// double-byte characters.
//
//   *        any run of bytes, the empty run included (a run of stars is one)
//   ?        any one byte
//   [set]    one byte of the set; [^set] one byte not in it
//   \x       the byte x itself
//   other    itself ("]", "^", "-" and "!" included)
//
// Inside a set, items are read left to right, with "previous member"
// starting below every byte:
//   ]        ends the set, also right after "[" or "[^" (an empty set)
//   \x       x as a member; an escaped "]" does not end the set
//   -        a range from the previous member to the next byte, which is
//            looked at, not consumed: "]" there means up to 255
//   other    a member
//
// Edge cases a reader would get wrong:
//   [-z]     every byte up to 'z' ("-" first starts at the lowest byte)
//   [a-]     'a' to 255, but not "-" itself
//   [z-a]    'z' and 'a' only: the bounds are members, the range is empty
//   [a-c-e]  'a' to 'e': ranges chain through their upper bound
//   [a\-z]   an escaped "-" is still a range operator: 'a' to 'z', no "-"
//   []]      an empty set followed by "]": matches no single byte
//   [^]      any one byte
//   [!a]     "!" does not negate: the set of "!" and "a"
//   [abc     a set left open is closed by the end of the pattern
//   [a-      a range cut off by the end of the pattern is empty
//   \        a trailing backslash stands for no byte: nothing matches
//            (after a star too); inside an open set it closes the set
//   *, ?, [  have no special meaning inside a set
//
// Runs in O(length x pattern length) and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

int wild_match(const char* text, size_t length, const char* pattern);

inline int wild_match(const char* text, const char* pattern)
{
    return wild_match(text, std::strlen(text), pattern);
}

// Whether c is in the set whose text starts right after its "[".
// *end receives the position after the set (its "]", or the terminator).
bool wild_set_holds(const char* set, unsigned char c, const char** end);

// The pattern as a sequence of one-byte elements and stars, for callers
// that look for literal runs the text must contain.
enum wild_element_kind {
    we_end,     // the pattern ended
    we_star,    // one or more stars
    we_any,     // ?
    we_set,     // [set]
    we_byte,    // a literal byte, escaped or not
    we_nothing, // a trailing backslash: matches no byte
};

struct wild_element {
    wild_element_kind kind;
    unsigned char byte;  // for we_byte
    const char* start;   // where this element starts
    const char* next;    // where the element after this one starts
};

wild_element wild_next_element(const char* pattern);

// A pattern compiled once for matching many texts: every element that
// takes one byte becomes a 256-bit set (or a plain byte), so that a set is
// not read again for every byte tried. Same results as wild_match.
struct wild_compiled {
    struct step {
        uint8_t kind;   // we_star, we_byte, we_set or we_end
        uint8_t byte;   // for we_byte; for we_star the anchor byte
        uint32_t set;   // for we_set: index into sets; for we_star the anchor's
                        // offset in the segment after it, or no_anchor
    };
    static constexpr uint32_t no_anchor = UINT32_MAX;
    std::vector<step> steps;
    std::vector<uint64_t> sets;  // four words per set
};

void wild_compile(const char* pattern, wild_compiled* compiled);
int wild_match_compiled(const char* text, size_t length, const wild_compiled& compiled);
