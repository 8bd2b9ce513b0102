#include "support/char_match.h"

#include "support/char_class.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t last_code_point = 0x10FFFF;

// Reads the word a character at a time: the character at the front (no_char
// for a byte that is none) and its length; length 0 at the end.
struct word_reader {
    text_reader reader;
    const unsigned char* p;
    const unsigned char* end;
    bool fold;
};

text_unit peek(word_reader& w)
{
    text_unit u = next_unit(w.reader, &w.p, w.end);
    if (w.fold && u.ucs != no_char)
        u.ucs = fold_char(u.ucs);
    return u;
}

text_unit take(word_reader& w)
{
    text_unit u = peek(w);
    w.p += u.length;
    return u;
}

// The members of a set up to its "]", the word past it; as wild_set_holds
// reads them, with characters for bytes.
void read_set(word_reader& w, char_word* compiled, char_element* e)
{
    e->first = static_cast<uint32_t>(compiled->ranges.size());
    if (peek(w).ucs == '^') {
        e->negated = true;
        take(w);
    }
    int64_t previous = -1;  // below every character
    for (;;) {
        text_unit u = take(w);
        if (u.length == 0 || u.ucs == ']')
            break;
        if (u.ucs == '\\') {
            u = take(w);
            if (u.length == 0)
                break;
        }
        if (u.ucs == '-') {
            // The character after the "-" is only looked at: it is read
            // again as a member of its own or the closing "]".
            text_unit after = peek(w);
            int64_t upper = after.ucs == ']' ? last_code_point : after.ucs;
            if (after.length != 0 && previous <= upper)
                compiled->ranges.push_back({static_cast<uint32_t>(previous < 0 ? 0 : previous),
                                            static_cast<uint32_t>(upper)});
            previous = upper;
            continue;
        }
        compiled->ranges.push_back({u.ucs, u.ucs});
        previous = u.ucs;
    }
    e->count = static_cast<uint32_t>(compiled->ranges.size()) - e->first;
}

bool set_holds(const char_word& word, const char_element& e, uint32_t u)
{
    if (u == no_char)
        return false;
    bool hit = false;
    for (uint32_t i = e.first; i < e.first + e.count && !hit; ++i)
        hit = word.ranges[i].first <= u && u <= word.ranges[i].last;
    return hit != e.negated;
}

bool element_takes(const char_word& word, const char_element& e, uint32_t u)
{
    switch (e.kind) {
    case ce_char:
        return u != no_char && e.ucs != no_char && (word.fold ? fold_char(u) : u) == e.ucs;
    case ce_any:
        return true;
    case ce_set:
        return set_holds(word, e, word.fold && u != no_char ? fold_char(u) : u);
    default:
        return false;
    }
}

} // namespace

void compile_char_word(const char* word, kanji_code word_code, bool fold, char_word* compiled)
{
    compiled->elements.clear();
    compiled->ranges.clear();
    compiled->fold = fold;
    auto text = reinterpret_cast<const unsigned char*>(word);
    word_reader w{reader_of(word_code), text, text + std::strlen(word), fold};
    for (;;) {
        text_unit u = take(w);
        if (u.length == 0)
            break;
        char_element e{ce_char, false, u.ucs, 0, 0};
        if (u.ucs == '*') {
            if (!compiled->elements.empty() && compiled->elements.back().kind == ce_star)
                continue;
            e.kind = ce_star;
        } else if (u.ucs == '?') {
            e.kind = ce_any;
        } else if (u.ucs == '[') {
            e.kind = ce_set;
            read_set(w, compiled, &e);
        } else if (u.ucs == '\\') {
            text_unit escaped = take(w);
            if (escaped.length == 0)
                e.kind = ce_nothing;
            else
                e.ucs = escaped.ucs;
        }
        compiled->elements.push_back(e);
    }
}

bool char_word_found(const char_word& word, kanji_code text_code, const unsigned char* text,
                     size_t size)
{
    // "*word*" over units: on a mismatch, the last star takes one more
    // unit. Each element takes one unit, so that is enough.
    const unsigned char* end = text + size;
    const char_element* elements = word.elements.data();
    size_t count = word.elements.size();
    text_reader reader = reader_of(text_code);
    const unsigned char* t = text;
    size_t next = 0;
    size_t star_next = 0;
    text_reader star_reader = reader;
    const unsigned char* star_t = t;
    for (;;) {
        if (next == count)
            return true;
        const char_element& e = elements[next];
        if (e.kind == ce_star) {
            star_next = ++next;
            star_reader = reader;
            star_t = t;
            continue;
        }
        text_unit u = next_unit(reader, &t, end);
        if (u.length != 0 && element_takes(word, e, u.ucs)) {
            t += u.length;
            ++next;
            continue;
        }
        // The last star takes one more unit, if there is one.
        reader = star_reader;
        text_unit skipped = next_unit(reader, &star_t, end);
        if (skipped.length == 0)
            return false;
        star_t += skipped.length;
        star_reader = reader;
        t = star_t;
        next = star_next;
    }
}

namespace {

// Calls f(bytes, length) for every unit of two or three bytes that code
// can hold as a character, and for every single byte.
template <class F>
void each_unit(kanji_code code, F&& f)
{
    unsigned char b[3];
    for (unsigned i = 0; i <= 0xFF; ++i) {
        b[0] = static_cast<unsigned char>(i);
        f(b, 1u);
    }
    if (code == kc_sjis) {
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
            for (unsigned trail = sjis_trail_low; is_sjis_lead(lead) && trail <= sjis_trail_high; ++trail) {
                b[0] = static_cast<unsigned char>(lead);
                b[1] = static_cast<unsigned char>(trail);
                f(b, 2u);
            }
        return;
    }
    for (unsigned k = kana_first; k <= kana_last; ++k) {
        b[0] = euc_single_shift;
        b[1] = static_cast<unsigned char>(k);
        f(b, 2u);
    }
    for (unsigned first = euc_byte_first; first <= euc_byte_last; ++first)
        for (unsigned second = euc_byte_first; second <= euc_byte_last; ++second) {
            b[0] = static_cast<unsigned char>(first);
            b[1] = static_cast<unsigned char>(second);
            f(b, 2u);
            b[0] = euc_triple_shift;
            b[1] = static_cast<unsigned char>(first);
            b[2] = static_cast<unsigned char>(second);
            f(b, 3u);
        }
}

// The character a whole unit reads as in code, no_char when it is none
// or not one whole unit.
uint32_t reads_as(kanji_code code, const unsigned char* b, unsigned length)
{
    text_reader r = reader_of(code);
    const unsigned char* p = b;
    text_unit u = next_unit(r, &p, b + length);
    return p == b && u.length == length ? u.ucs : no_char;
}

// A JIS unit as its EUC form's 7-bit bytes, set by set: what an EUC unit
// is in JIS, or length 0 where JIS has no place for it.
unsigned jis_bytes(const unsigned char* b, unsigned length, unsigned char (&form)[4])
{
    if (length == 1)
        return b[0] < 0x80 ? (form[0] = b[0], 1u) : 0u;
    if (b[0] == euc_single_shift)
        return form[0] = b[1] & 0x7F, 1u;
    const unsigned char* pair = length == 3 ? b + 1 : b;
    form[0] = pair[0] & 0x7F;
    form[1] = pair[1] & 0x7F;
    return 2;
}

} // namespace

namespace {

// A unit of Shift-JIS or EUC by the character it reads as: its bytes.
struct unit_reading {
    uint32_t ucs;
    unsigned char bytes[3];
    uint8_t length;
};

// Every unit of code that is a character, sorted by it, in the order of
// enumeration among those of one character (the first form stays first).
std::vector<unit_reading> readings_of(kanji_code code)
{
    std::vector<unit_reading> readings;
    each_unit(code, [&](const unsigned char* b, unsigned n) {
        uint32_t u = reads_as(code, b, n);
        if (u == no_char)
            return;
        unit_reading r{u, {}, static_cast<uint8_t>(n)};
        std::memcpy(r.bytes, b, n);
        readings.push_back(r);
    });
    std::stable_sort(readings.begin(), readings.end(),
                     [](const unit_reading& x, const unit_reading& y) { return x.ucs < y.ucs; });
    return readings;
}

// Made once, on first use, by any thread. JIS's units are EUC's that JIS
// has a place for.
const std::vector<unit_reading>& readings(kanji_code code)
{
    static const std::vector<unit_reading> sjis = readings_of(kc_sjis);
    static const std::vector<unit_reading> euc = readings_of(kc_euc);
    return code == kc_sjis ? sjis : euc;
}

} // namespace

unsigned units_reading_as(kanji_code code, uint32_t u, unsigned char (&form)[4], unsigned* length)
{
    *length = 0;
    if (u == no_char)
        return 0;
    if (code == kc_utf8) {
        if (u > last_code_point || (u >= 0xD800 && u <= 0xDFFF))
            return 0;
        *length = u < 0x80 ? (form[0] = static_cast<unsigned char>(u), 1u) : put_utf8(form, u);
        return 1;
    }
    const std::vector<unit_reading>& all = readings(code);
    auto at = std::lower_bound(all.begin(), all.end(), u,
                               [](const unit_reading& r, uint32_t v) { return r.ucs < v; });
    unsigned count = 0;
    for (; at != all.end() && at->ucs == u; ++at) {
        unsigned char bytes[4];
        unsigned n = at->length;
        if (code == kc_jis)
            n = jis_bytes(at->bytes, at->length, bytes);
        else
            std::memcpy(bytes, at->bytes, n);
        if (n == 0)
            continue;
        if (count++ == 0) {
            std::memcpy(form, bytes, n);
            *length = n;
        }
    }
    return count;
}

namespace {

bool is_folded_letter(uint32_t u)
{
    return (u >= 'A' && u <= 'Z') || (u >= 0xFF21 && u <= 0xFF3A);
}

// How many units of code a literal matches, and the first one's bytes.
unsigned literal_forms(const char_word& word, kanji_code code, uint32_t u,
                       unsigned char (&form)[4], unsigned* length)
{
    unsigned count = units_reading_as(code, u, form, length);
    if (word.fold && is_folded_letter(u)) {
        unsigned char lower[4];
        unsigned lower_length = 0;
        unsigned more = units_reading_as(code, u + 0x20, lower, &lower_length);
        if (count == 0 && more != 0) {
            std::memcpy(form, lower, lower_length);
            *length = lower_length;
        }
        // A folded needle finds an ASCII letter in either case.
        if (u < 0x80 && count == 1 && more == 1)
            return 1;
        count += more;
    }
    return count;
}

// How good a JIS needle of n bytes is: pairs in the rows of kanji first.
unsigned jis_needle_rank(const unsigned char* form, unsigned n)
{
    return n == 2 ? 0x100 + form[0] : 0;
}

} // namespace

char_needle char_word_needle(const char_word& word, kanji_code code)
{
    char_needle needle{false, {}, false, false};
    std::string run;
    bool run_folded = false;
    unsigned best_rank = 0;
    for (const char_element& e : word.elements) {
        unsigned char form[4];
        unsigned length = 0;
        unsigned count = 0;
        if (e.kind == ce_nothing || e.kind == ce_char) {
            if (e.kind == ce_char)
                count = literal_forms(word, code, e.ucs, form, &length);
            if (count == 0) {
                needle.never = true;
                return needle;
            }
        }
        if (count != 1) {
            run.clear();
            run_folded = false;
            continue;
        }
        bool folded = word.fold && e.ucs < 0x80 && is_folded_letter(e.ucs);
        if (code == kc_jis) {
            unsigned rank = jis_needle_rank(form, length);
            if (needle.bytes.empty() || rank > best_rank) {
                needle.bytes.assign(reinterpret_cast<const char*>(form), length);
                needle.folded = folded;
                best_rank = rank;
            }
            continue;
        }
        run.append(reinterpret_cast<const char*>(form), length);
        run_folded = run_folded || folded;
        if (run.size() > needle.bytes.size()) {
            needle.bytes = run;
            needle.folded = run_folded;
        }
    }
    if (needle.folded)
        for (char& c : needle.bytes)
            c = static_cast<char>(fold_upper(static_cast<unsigned char>(c)));
    needle.whole = code != kc_jis && !needle.folded && !needle.bytes.empty() &&
                   needle.bytes.size() == run.size() &&
                   std::all_of(word.elements.begin(), word.elements.end(),
                               [](const char_element& e) { return e.kind == ce_char; });
    return needle;
}

namespace {

constexpr size_t no_start = SIZE_MAX;

// The threads of a leftmost-longest search: for each element, the
// earliest start of a run that has matched the elements before it. An
// earlier start has every way on that a later one has, and is preferred.
struct span_search {
    const char_word& word;
    std::vector<size_t> now;
    std::vector<size_t> next;
    size_t best_begin = no_start;
    size_t best_end = 0;
    text_reader best_reader{};

    // A run from start that has matched the elements before k, at pos.
    void add(std::vector<size_t>& threads, size_t k, size_t start, size_t pos, const text_reader& r)
    {
        for (;;) {
            if (threads[k] <= start)
                return;
            threads[k] = start;
            if (k == word.elements.size()) {
                bool better = start < best_begin || (start == best_begin && pos > best_end);
                if (start != pos && better) {
                    best_begin = start;
                    best_end = pos;
                    best_reader = r;
                }
                return;
            }
            if (word.elements[k].kind != ce_star)
                return;
            ++k;
        }
    }

    // Whether a run that could still be the best one goes on.
    bool open() const
    {
        for (size_t k = 0; k < now.size(); ++k)
            if (now[k] != no_start && (best_begin == no_start || now[k] <= best_begin))
                return true;
        return false;
    }

    void step(uint32_t ucs, size_t pos, const text_reader& r)
    {
        std::fill(next.begin(), next.end(), no_start);
        for (size_t k = 0; k + 1 < now.size(); ++k) {
            size_t start = now[k];
            if (start == no_start || start > best_begin)
                continue;
            const char_element& e = word.elements[k];
            if (e.kind == ce_star)
                add(next, k, start, pos, r);
            else if (element_takes(word, e, ucs))
                add(next, k + 1, start, pos, r);
        }
        now.swap(next);
    }
};

} // namespace

void char_word_spans(const char_word& word, kanji_code text_code, const unsigned char* text,
                     size_t size, std::vector<text_span>* spans)
{
    for (const char_element& e : word.elements)
        if (e.kind == ce_nothing)
            return;
    const unsigned char* end = text + size;
    const unsigned char* p = text;
    text_reader reader = reader_of(text_code);
    span_search s{word, std::vector<size_t>(word.elements.size() + 1),
                  std::vector<size_t>(word.elements.size() + 1)};
    for (;;) {
        std::fill(s.now.begin(), s.now.end(), no_start);
        s.best_begin = no_start;
        for (;;) {
            text_unit u = next_unit(reader, &p, end);
            auto pos = static_cast<size_t>(p - text);
            if (s.best_begin == no_start)
                s.add(s.now, 0, pos, pos, reader);
            if (u.length == 0)
                break;
            p += u.length;
            s.step(u.ucs, pos + u.length, reader);
            if (s.best_begin != no_start && !s.open())
                break;
        }
        if (s.best_begin == no_start)
            return;
        spans->push_back({s.best_begin, s.best_end});
        reader = s.best_reader;
        p = text + s.best_end;
    }
}
