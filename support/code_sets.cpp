#include "support/code_sets.h"

#include <cstring>

bool code_named(const char* word, kanji_code* code)
{
    // Lower case, without '-' and '_'; no name is longer.
    char plain[16];
    size_t n = 0;
    for (const char* p = word; *p != '\0'; ++p) {
        if (*p == '-' || *p == '_')
            continue;
        if (n + 1 == sizeof plain)
            return false;
        char c = *p;
        plain[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view name(plain, n);
    if (name == "none") {
        *code = kc_none;
        return true;
    }
    for (const code_set& s : code_sets) {
        for (std::string_view w : s.words) {
            if (!w.empty() && w == name) {
                *code = s.code;
                return true;
            }
        }
    }
    return false;
}
