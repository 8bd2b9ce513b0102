/*
 * Matches a whole text against a wildcard pattern by direct recursion. match walks text and
 * pattern together and hands a bracket set to set_step, which tests one text byte and moves the
 * pattern past the set. Only a star recurses, trying the rest of the pattern at each possible
 * start.
 */
#include "tests/reference/wild_reference.h"

namespace {

// Set step: p is the byte after '['. Returns whether c is matched and
// leaves p after the set.
bool set_step(const char*& p, unsigned char c)
{
    bool negated = false;
    if (*p == '^') {
        negated = true;
        ++p;
    }
    bool hit = false;
    // Below every byte value, so a set that opens with '-' has a range starting at 0.
    int previous = -1;
    for (;;) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b == ']') {
            ++p;
            break;
        }
        if (b == 0)
            break;
        bool escaped = false;
        if (b == '\\') {
            ++p;
            b = static_cast<unsigned char>(*p);
            if (b == 0)
                break;  // a trailing backslash closes the set like the end
            escaped = true;
        }
        (void)escaped;  // an escaped '-' is still a range operator
        if (b == '-') {
            unsigned char after = static_cast<unsigned char>(p[1]);
            int upper;
            bool empty = false;
            if (after == ']')
                upper = 255;
            else if (after == 0) {
                upper = 0;
                empty = true;
            } else
                upper = after;
            // For [a-c] and 'b', previous is 97 and upper 99, so 98 is inside.
            if (!empty && previous <= c && c <= upper)
                hit = true;
            previous = upper;
            // Steps over the '-' alone. The bound is read again as a member, which is why [z-a]
            // still matches 'a' although its range is empty.
            ++p;
            continue;
        }
        if (b == c)
            hit = true;
        previous = b;
        ++p;
    }
    return negated ? !hit : hit;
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
