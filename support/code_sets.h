// The code sets of Japanese text as wholes, each described once: the names
// it is taken by, its label, the most bytes a conversion writes for one of
// its input bytes, and its mark for what has no place in it; and what a
// reader of any of them hands on. Each code set's own byte rules are in its
// header (sjis.h, euc.h, utf8.h, jis.h).
#pragma once

#include "support/kanji_code.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

// ---- units ------------------------------------------------------------------

// The unit read is no character of the input code.
constexpr uint32_t no_char = 0xFFFFFFFF;

// One unit of the input: a character, or a unit that is none.
struct unit {
    uint32_t ucs;     // the character, or no_char
    uint8_t length;   // input bytes it takes; 0: it needs bytes past the end
    uint8_t columns;  // its Shift-JIS form's columns when the reader knows them, else 0
};

// Half-width katakana, JIS X 0201's A1-DF, are U+FF61-U+FF9F in every code.
constexpr unsigned kana_first = 0xA1;
constexpr unsigned kana_last = 0xDF;

constexpr bool is_kana_byte(unsigned b)
{
    return b >= kana_first && b <= kana_last;
}

constexpr uint32_t kana_ucs(unsigned b)
{
    return 0xFF61 + b - kana_first;
}

// Where a run of ASCII from p ends: the first byte from 0x80 up, or end.
// Eight bytes a step, for most text is long runs of it or none.
inline const unsigned char* ascii_end(const unsigned char* p, const unsigned char* end)
{
    while (end - p >= 8) {
        uint64_t word;
        __builtin_memcpy(&word, p, 8);
        uint64_t high = word & 0x8080808080808080u;
        if (high != 0)
            return p + __builtin_ctzll(high) / 8;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

// ---- the descriptions ---------------------------------------------------------

// What has no place in a code is written as its mark: the geta mark, or
// U+FFFD in UTF-8, which has a place for every character.
constexpr uint32_t geta_mark = 0x3013;
constexpr uint32_t replacement_mark = 0xFFFD;

struct code_set {
    kanji_code code;
    std::string_view label;     // its -o word, and its name in reports
    std::string_view words[5];  // the names it is taken by, lower case, without '-' and '_'
    // The most output one input byte makes when converted into it: a mark
    // or a character and the line end of a break, with JIS's escape sequences.
    unsigned most_out_per_byte;
    uint32_t mark;
};

// In the order messages list them.
inline constexpr code_set code_sets[] = {
    {kc_euc, "euc", {"euc", "eucjp", "eucjpms"}, 3, geta_mark},
    {kc_sjis, "sjis", {"sjis", "shiftjis", "cp932", "windows31j", "mskanji"}, 5, geta_mark},
    {kc_utf8, "utf8", {"utf8"}, 4, replacement_mark},
    {kc_jis, "jis", {"jis", "iso2022jp"}, 9, geta_mark},
};

// The description of a code; kc_none, as an output, is the Shift-JIS form.
constexpr const code_set& code_set_of(kanji_code code)
{
    for (const code_set& s : code_sets)
        if (s.code == code)
            return s;
    return code_sets[1];
}

// The most output one input byte makes, in any code.
constexpr size_t most_out_per_byte_of_all()
{
    size_t most = 0;
    for (const code_set& s : code_sets)
        most = s.most_out_per_byte > most ? s.most_out_per_byte : most;
    return most;
}

// The one dispatch on a code: f is called with the code as a constant of
// its type (code_constant<kc_...>), so that it can pick a template for it;
// kc_none, and what is no code, as kc_none.
template <kanji_code code>
using code_constant = std::integral_constant<kanji_code, code>;

template <class F>
constexpr decltype(auto) with_code(kanji_code code, F&& f)
{
    switch (code) {
    case kc_sjis:
        return f(code_constant<kc_sjis>{});
    case kc_euc:
        return f(code_constant<kc_euc>{});
    case kc_utf8:
        return f(code_constant<kc_utf8>{});
    case kc_jis:
        return f(code_constant<kc_jis>{});
    default:
        return f(code_constant<kc_none>{});
    }
}

// The code of an output: kc_none writes the Shift-JIS form.
constexpr kanji_code output_form(kanji_code code)
{
    return code == kc_none ? kc_sjis : code;
}

// The code set a word names, read ignoring case, '-' and '_', or none,
// kc_none. False for any other word.
bool code_named(const char* word, kanji_code* code);

// The code a locale's name gives the terminal: its part after the '.'
// (up to an '@'), read ignoring case, '-' and '_': eucjp or eucjpms EUC;
// sjis, shiftjis, cp932, windows31j or mskanji Shift-JIS; anything else
// (no such part, C, POSIX, or no name: null) UTF-8. The locale need not
// exist.
kanji_code locale_code(const char* name);

// The terminal's code by the first of LC_ALL, LC_CTYPE and LANG (null
// when unset) that is set and not empty.
kanji_code terminal_code(const char* lc_all, const char* lc_ctype, const char* lang);

// ---- texts made of the descriptions, at compile time --------------------------

// The parts joined into one NUL-terminated text.
template <const std::string_view&... parts>
constexpr auto joined_text()
{
    std::array<char, (parts.size() + ... + 1)> text{};
    size_t at = 0;
    for (std::string_view part : {parts...})
        for (char c : part)
            text[at++] = c;
    return text;
}

constexpr size_t label_list_size()
{
    size_t n = 0;
    for (const code_set& s : code_sets)
        n += s.label.size() + 1;
    return n;
}

// The labels joined by '|', as messages and usage lines list them:
// "euc|sjis|utf8|jis".
inline constexpr std::array<char, label_list_size()> code_label_array = [] {
    std::array<char, label_list_size()> text{};
    size_t at = 0;
    for (const code_set& s : code_sets) {
        if (at != 0)
            text[at++] = '|';
        for (char c : s.label)
            text[at++] = c;
    }
    return text;
}();
inline constexpr std::string_view code_label_list{code_label_array.data(), label_list_size() - 1};
