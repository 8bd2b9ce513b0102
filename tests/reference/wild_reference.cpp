#include "tests/reference/wild_reference.h"

#include <bitset>
#include <vector>

namespace {

// A set read in two passes: first its items as they stand, each a byte
// (escapes undone) and, for a '-', the raw byte after it; then the bytes
// it holds, item by item. p is the byte after '['; it is left after the set.
struct set_item {
    unsigned char byte;
    bool range;      // a '-', escaped or not: a range operator
    int after;       // for a range: the raw byte after the '-', -1 at the end
};

std::bitset<256> read_set(const char*& p, bool* negated)
{
    *negated = *p == '^';
    if (*negated)
        ++p;
    std::vector<set_item> items;
    bool closed = false;
    while (*p != 0 && !closed) {
        if (*p == ']') {
            closed = true;
        } else {
            if (*p == '\\' && p[1] == 0) {
                ++p;  // a trailing backslash ends the set like the end
                break;
            }
            const char* byte = *p == '\\' ? p + 1 : p;
            auto b = static_cast<unsigned char>(*byte);
            int after = byte[1] == 0 ? -1 : static_cast<unsigned char>(byte[1]);
            items.push_back({b, b == '-', after});
            p = byte;
        }
        ++p;
    }
    std::bitset<256> holds;
    int previous = -1;  // below every byte
    for (const set_item& item : items) {
        if (!item.range) {
            holds.set(item.byte);
            previous = item.byte;
            continue;
        }
        // "]" after the '-' means up to 255; the bound itself is read again.
        int upper = item.after == ']' ? 255 : item.after;
        for (int b = previous < 0 ? 0 : previous; item.after >= 0 && b <= upper; ++b)
            holds.set(static_cast<size_t>(b));
        previous = upper < 0 ? 0 : upper;
    }
    return holds;
}

bool set_step(const char*& p, unsigned char c)
{
    bool negated = false;
    std::bitset<256> holds = read_set(p, &negated);
    return holds.test(c) != negated;
}

int match(const unsigned char* t, size_t n, const char* p)
{
    for (;;) {
        if (n == 0) {
            while (*p == '*')
                ++p;
            return *p == 0 ? 0 : 1;
        }
        unsigned char c = *t;
        char e = *p;
        if (e == '?') {
            ++p;
        } else if (e == '*') {
            while (*p == '*')
                ++p;
            if (*p == 0)
                return 0;
            // A literal after the star is compared before recursing, which saves calls that would
            // fail on their first byte. '?' and '[' can take various bytes, so they are tried
            // everywhere.
            bool every = *p == '?' || *p == '[';
            unsigned char look = static_cast<unsigned char>(*p == '\\' ? p[1] : *p);
            // The empty remainder is not tried: the pattern left here is neither a star nor at its
            // end, so it needs at least one byte.
            for (size_t i = 0; i < n; ++i)
                if ((every || t[i] == look) && match(t + i, n - i, p) == 0)
                    return 0;
            return 1;
        } else if (e == '[') {
            ++p;
            if (!set_step(p, c))
                return 1;
        } else {
            unsigned char literal = static_cast<unsigned char>(e);
            if (e == '\\') {
                ++p;
                literal = static_cast<unsigned char>(*p);
            }
            // Must come before the comparison: a zero byte in the text would otherwise equal the
            // terminator, and p would run past the pattern.
            if (literal == 0)
                return 1;  // the pattern has ended while text is left
            if (literal != c)
                return 1;
            ++p;
        }
        ++t;
        --n;
    }
}

} // namespace

int wild_reference(const unsigned char* text, size_t length, const char* pattern)
{
    return match(text, length, pattern);
}
