#include "support/wild_match.h"

bool wild_set_holds(const char* set, unsigned char c, const char** end)
{
    const char* p = set;
    bool negated = *p == '^';
    if (negated)
        ++p;
    bool hit = false;
    int previous = -1;
    for (;;) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b == ']') {
            ++p;
            break;
        }
        if (b == '\0')
            break;
        if (b == '\\') {
            if (p[1] == '\0') {
                ++p;
                break;
            }
            b = static_cast<unsigned char>(*++p);
        }
        if (b == '-') {
            unsigned char after = static_cast<unsigned char>(p[1]);
            // The byte after the '-' is only looked at: it is read again as
            // the next item, a member of its own or the closing ']'.
            int upper = after == ']' ? 255 : after;
            if (after != '\0' && previous <= c && c <= upper)
                hit = true;
            previous = upper;
            ++p;
            continue;
        }
        if (b == c)
            hit = true;
        previous = b;
        ++p;
    }
    *end = p;
    return hit != negated;
}

wild_element wild_next_element(const char* pattern)
{
    const char* p = pattern;
    switch (*p) {
    case '\0':
        return {we_end, 0, p, p};
    case '*':
        while (*p == '*')
            ++p;
        return {we_star, 0, pattern, p};
    case '?':
        return {we_any, 0, p, p + 1};
    case '[': {
        const char* end;
        wild_set_holds(p + 1, 0, &end);
        return {we_set, 0, p, end};
    }
    case '\\':
        if (p[1] == '\0')
            return {we_nothing, 0, p, p + 1};
        return {we_byte, static_cast<unsigned char>(p[1]), p, p + 2};
    default:
        return {we_byte, static_cast<unsigned char>(*p), p, p + 1};
    }
}

namespace {

bool element_takes(const wild_element& e, unsigned char c)
{
    const char* end;
    switch (e.kind) {
    case we_any:
        return true;
    case we_set:
        return wild_set_holds(e.start + 1, c, &end);
    case we_byte:
        return e.byte == c;
    default:
        return false;
    }
}

} // namespace

// Every element but the star takes exactly one byte, so a segment between
// stars is best matched at its leftmost place: on a mismatch only the most
// recent star needs to take one byte more. That gives the results of plain
// backtracking in O(length x pattern).
int wild_match(const char* text, size_t length, const char* pattern)
{
    auto t = reinterpret_cast<const unsigned char*>(text);
    size_t ti = 0;
    const char* p = pattern;
    const char* star_p = nullptr;  // the element right after the latest star
    size_t star_t = 0;             // where the text after that star resumes
    unsigned char wanted = 0;      // the literal byte after the star, if any
    bool wanted_only = false;

    for (;;) {
        if (ti == length) {
            while (*p == '*')
                ++p;
            return *p == '\0' ? 0 : 1;
        }
        wild_element e = wild_next_element(p);
        if (e.kind == we_star) {
            if (*e.next == '\0')
                return 0;
            wild_element n = wild_next_element(e.next);
            star_p = e.next;
            wanted_only = n.kind == we_byte;
            wanted = n.byte;
            star_t = ti;
        } else if (element_takes(e, t[ti])) {
            ++ti;
            p = e.next;
            continue;
        } else if (star_p == nullptr) {
            return 1;
        } else {
            ++star_t;
        }
        // Resume after the star at the first position that can start its segment.
        if (wanted_only && star_t < length) {
            const void* hit = std::memchr(t + star_t, wanted, length - star_t);
            if (hit == nullptr)
                return 1;
            star_t = static_cast<size_t>(static_cast<const unsigned char*>(hit) - t);
        }
        ti = star_t;
        p = star_p;
    }
}

void wild_compile(const char* pattern, wild_compiled* compiled)
{
    compiled->steps.clear();
    compiled->sets.clear();
    for (const char* p = pattern;;) {
        wild_element e = wild_next_element(p);
        wild_compiled::step s{static_cast<uint8_t>(e.kind), e.byte, 0};
        if (e.kind == we_any || e.kind == we_set || e.kind == we_nothing) {
            s.kind = we_set;
            s.set = static_cast<uint32_t>(compiled->sets.size() / 4);
            uint64_t bits[4] = {0, 0, 0, 0};
            for (unsigned c = 0; c < 256; ++c)
                if (element_takes(e, static_cast<unsigned char>(c)))
                    bits[c >> 6] |= uint64_t{1} << (c & 63);
            compiled->sets.insert(compiled->sets.end(), bits, bits + 4);
        }
        compiled->steps.push_back(s);
        if (e.kind == we_end)
            break;
        p = e.next;
    }
    // After a star, the segment can only start where its first literal byte
    // stands at the right distance: that byte is what the text is searched for.
    std::vector<wild_compiled::step>& steps = compiled->steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind != we_star)
            continue;
        steps[i].set = wild_compiled::no_anchor;
        for (size_t j = i + 1; steps[j].kind == we_byte || steps[j].kind == we_set; ++j) {
            if (steps[j].kind == we_byte) {
                steps[i].set = static_cast<uint32_t>(j - i - 1);
                steps[i].byte = steps[j].byte;
                break;
            }
        }
    }
}

// The loop of wild_match over compiled steps.
int wild_match_compiled(const char* text, size_t length, const wild_compiled& compiled)
{
    auto t = reinterpret_cast<const unsigned char*>(text);
    const wild_compiled::step* steps = compiled.steps.data();
    const uint64_t* sets = compiled.sets.data();
    size_t ti = 0;
    size_t pi = 0;
    size_t star_p = SIZE_MAX;
    size_t star_t = 0;
    uint32_t anchor = wild_compiled::no_anchor;
    unsigned char anchor_byte = 0;

    for (;;) {
        if (ti == length) {
            while (steps[pi].kind == we_star)
                ++pi;
            return steps[pi].kind == we_end ? 0 : 1;
        }
        const wild_compiled::step& s = steps[pi];
        unsigned char c = t[ti];
        if (s.kind == we_star) {
            if (steps[pi + 1].kind == we_end)
                return 0;
            star_p = pi + 1;
            star_t = ti;
            anchor = s.set;
            anchor_byte = s.byte;
        } else if (s.kind == we_byte ? s.byte == c
                   : s.kind == we_set ? (sets[s.set * 4 + (c >> 6)] >> (c & 63) & 1) != 0
                                      : false) {
            ++ti;
            ++pi;
            continue;
        } else if (star_p == SIZE_MAX) {
            return 1;
        } else {
            ++star_t;
        }
        if (anchor != wild_compiled::no_anchor) {
            size_t from = star_t + anchor;
            if (from >= length)
                return 1;  // the segment no longer fits
            const void* hit = std::memchr(t + from, anchor_byte, length - from);
            if (hit == nullptr)
                return 1;
            star_t = static_cast<size_t>(static_cast<const unsigned char*>(hit) - t) - anchor;
        }
        ti = star_t;
        pi = star_p;
    }
}
