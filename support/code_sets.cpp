/*
 * Turns a word or a locale's charset into a kanji_code by exact comparison, once plain_name has
 * reduced it. code_named searches code_sets and reports failure, while locale_code has its own
 * lists and falls back to UTF-8. terminal_code only picks the name that locale_code reads.
 */
#include "support/code_sets.h"

#include <cstring>

namespace {

// [begin, end) lower case, without '-' and '_', into plain (16 bytes);
// false when it is longer than any name.
bool plain_name(const char* begin, const char* end, char (&plain)[16], std::string_view* name)
{
    size_t n = 0;
    for (const char* p = begin; p != end; ++p) {
        if (*p == '-' || *p == '_')
            continue;
        // Fifteen kept characters fit and a sixteenth fails the call; skipped ones take no room.
        if (n + 1 == sizeof plain)
            return false;
        char c = *p;
        plain[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    *name = std::string_view(plain, n);
    return true;
}

} // namespace

bool code_named(const char* word, kanji_code* code)
{
    char plain[16];
    std::string_view name;
    if (!plain_name(word, word + std::strlen(word), plain, &name))
        return false;
    if (name == "none") {
        *code = kc_none;
        return true;
    }
    for (const code_set& s : code_sets) {
        for (std::string_view w : s.words) {
            // Unused slots of words are empty, and "-" reduces to an empty name, which would
            // otherwise match euc's spare slot.
            if (!w.empty() && w == name) {
                *code = s.code;
                return true;
            }
        }
    }
    return false;
}

kanji_code locale_code(const char* name)
{
    if (name == nullptr)
        return kc_utf8;
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr)
        return kc_utf8;
    const char* at = std::strchr(dot, '@');
    char plain[16];
    std::string_view charset;
    if (!plain_name(dot + 1, at != nullptr ? at : dot + std::strlen(dot), plain, &charset))
        return kc_utf8;
    for (std::string_view w : {"eucjp", "eucjpms"})
        if (charset == w)
            return kc_euc;
    for (std::string_view w : {"sjis", "shiftjis", "cp932", "windows31j", "mskanji"})
        if (charset == w)
            return kc_sjis;
    return kc_utf8;
}

kanji_code terminal_code(const char* lc_all, const char* lc_ctype, const char* lang)
{
    // The first non-empty name decides even without a charset: LC_ALL "C" gives UTF-8 although
    // LANG is "ja_JP.eucJP".
    for (const char* name : {lc_all, lc_ctype, lang})
        if (name != nullptr && *name != '\0')
            return locale_code(name);
    return kc_utf8;
}
