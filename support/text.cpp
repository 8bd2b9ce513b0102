/*
 * Scans, joins and sorts C strings without allocating, in buffers the caller owns. The writers
 * chain: join_path continues from the terminator position that copy_to_end returns, overwriting
 * that terminator with the rest.
 */
#include "support/text.h"

#include "support/char_class.h"

#include <algorithm>
#include <cstring>

int compare_nocase(const char* a, const char* b)
{
    auto ua = reinterpret_cast<const unsigned char*>(a);
    auto ub = reinterpret_cast<const unsigned char*>(b);
    while (*ua != 0 && fold_upper(*ua) == fold_upper(*ub)) {
        ++ua;
        ++ub;
    }
    return fold_upper(*ua) == fold_upper(*ub) ? 0 : 1;
}

int char_index(const char* s, char c)
{
    const char* p = s;
    while (*p != c && *p != '\0')
        ++p;
    return *p == c ? static_cast<int>(p - s) : -1;
}

const char* skip_past(const char* s, char c)
{
    while (*s != c && *s != '\0')
        ++s;
    // A search for NUL stops on the terminator itself, and stepping past that would leave the
    // string.
    return *s == c && c != '\0' ? s + 1 : s;
}

char* copy_to_end(char* dst, const char* source)
{
    size_t n = std::strlen(source);
    std::memcpy(dst, source, n + 1);
    return dst + n;
}

char* join_path(char* dst, const char* dir, const char* name)
{
    char* end = copy_to_end(dst, dir);
    // An empty dir wrote only the terminator, so end[-1] below would read before dst.
    if (end == dst)
        return copy_to_end(dst, name);
    // "a/" and "/b" give "a/b": the slash already there is kept, and name's own is skipped.
    if (end[-1] != '/')
        *end++ = '/';
    while (*name == '/')
        ++name;
    return copy_to_end(end, name);
}

void sort_names(const char** names, size_t count)
{
    // strcmp compares as unsigned char, which is the order wanted here.
    std::sort(names, names + count,
              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
}
