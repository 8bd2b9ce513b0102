// Wildcard words matched by characters: the word read in one code (the
// terminal's), the text in another, each read as its code's reader reads
// it. A match starts and ends on the text's unit boundaries.
//
//   *        a run of whole units, the empty run included
//   ?        one unit: a character of 1 to 4 bytes, or a unit that is none
//   [set]    one character of the set, [^set] one not in it; the set's
//            rules are wild_match's, with characters for bytes and ranges
//            by code point ("]" after "-" means up to U+10FFFF)
//   \x       the character x itself
//   other    the character itself
//
// A literal character matches every unit that reads as it, in whatever
// form; a unit that is no character is matched by ? and * alone, and so
// is a byte of the word that is no character of its code. With fold, the
// ASCII letters and the full-width Latin letters (U+FF21-FF3A, U+FF41-
// FF5A) match either case, as words and texts are folded to upper case
// before they are compared, sets included.
#pragma once

#include "support/code_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum char_element_kind : uint8_t {
    ce_char,     // a literal character (no_char: a byte that is none)
    ce_any,      // ?
    ce_set,      // [set]
    ce_star,     // one or more stars
    ce_nothing,  // a trailing backslash: matches no unit
};

struct char_range {
    uint32_t first;
    uint32_t last;
};

struct char_element {
    char_element_kind kind;
    bool negated;    // for ce_set
    uint32_t ucs;    // for ce_char, folded with fold
    uint32_t first;  // for ce_set: its ranges in char_word::ranges
    uint32_t count;
};

struct char_word {
    std::vector<char_element> elements;
    std::vector<char_range> ranges;
    bool fold = false;
};

// Reads word, NUL-terminated text in word_code (Shift-JIS, EUC or UTF-8,
// or kc_none: bytes, which makes these wild_match's rules).
void compile_char_word(const char* word, kanji_code word_code, bool fold, char_word* compiled);

// Whether some run of whole units of text[0, size), a line in code
// text_code, matches the word.
bool char_word_found(const char_word& word, kanji_code text_code, const unsigned char* text,
                     size_t size);

// A run of text[begin, end).
struct text_span {
    size_t begin;
    size_t end;
};

// The word's leftmost-longest runs in text[0, size), one after another
// without overlap, empty runs left out, appended to spans. Each unit is
// read once for every start that is still open at it.
void char_word_spans(const char_word& word, kanji_code text_code, const unsigned char* text,
                     size_t size, std::vector<text_span>* spans);

// What a text in `code` holds wherever the word is found in it.
struct char_needle {
    bool never;          // a literal character has no form in the code
    std::string bytes;   // bytes every matching text holds; may be empty
    bool folded;         // the bytes are folded (fold_upper), to be found so
    bool whole;          // the bytes are the word: found where a unit starts, it matches
};

// The longest run of literal characters that have one form each in code,
// as bytes; in JIS, whose escape sequences may stand between any two
// characters, one character's.
char_needle char_word_needle(const char_word& word, kanji_code code);

// The ASCII and full-width Latin letters as upper case; every other
// character as it is.
constexpr uint32_t fold_char(uint32_t u)
{
    if ((u >= 'a' && u <= 'z') || (u >= 0xFF41 && u <= 0xFF5A))
        return u - 0x20;
    return u;
}

// The units of code that read as u, by enumerating them: how many, and
// the first one's bytes in form[0, *length).
unsigned units_reading_as(kanji_code code, uint32_t u, unsigned char (&form)[4], unsigned* length);
