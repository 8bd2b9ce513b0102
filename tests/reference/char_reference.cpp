/*
 * Answers by exhaustive search which parts of a text a word matches. The text is first cut into
 * units by next_unit, and the matchers then recurse over word elements and unit indexes, never
 * over bytes. char_reference_found accepts a match that ends anywhere, while char_reference_spans
 * demands that the word use up a whole run and maps the run back to byte offsets. holds_needle
 * stands apart and searches the raw bytes.
 */
#include "tests/reference/char_reference.h"

#include "support/char_class.h"

namespace {

// The units of text, each as its character or no_char.
std::vector<uint32_t> units_of(kanji_code code, const std::string& text)
{
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    text_reader r = reader_of(code);
    std::vector<uint32_t> units;
    // next_unit may itself move p, over escapes before the unit; the loop then adds the unit's own
    // length. A length of 0 ends the text.
    for (text_unit u = next_unit(r, &p, end); u.length != 0; u = next_unit(r, &p, end)) {
        units.push_back(u.ucs);
        p += u.length;
    }
    return units;
}

bool plain_takes(const char_word& w, const char_element& e, uint32_t u)
{
    // Only the text's side is folded here, so a folding word must already hold folded characters
    // and ranges. no_char is a marker and is not folded.
    uint32_t folded = w.fold && u != no_char ? fold_char(u) : u;
    if (e.kind == ce_any)
        return true;
    if (e.kind == ce_char)
        return u != no_char && folded == e.ucs;
    // A malformed unit is in no set, not even a negated one; only ce_any, or a star's run, can
    // take it.
    if (e.kind != ce_set || u == no_char)
        return false;
    bool in = false;
    for (uint32_t i = 0; i < e.count; ++i)
        in = in || (w.ranges[e.first + i].first <= folded && folded <= w.ranges[e.first + i].last);
    return in != e.negated;
}

// Elements e on of the word from units[i]; the rest of the units is free.
bool plain_match(const char_word& w, size_t e, const std::vector<uint32_t>& units, size_t i)
{
    if (e == w.elements.size())
        return true;
    if (w.elements[e].kind == ce_star) {
        // j == i gives the star an empty run, and j == units.size() gives it all that is left.
        for (size_t j = i; j <= units.size(); ++j)
            if (plain_match(w, e + 1, units, j))
                return true;
        return false;
    }
    return i < units.size() && plain_takes(w, w.elements[e], units[i]) &&
           plain_match(w, e + 1, units, i + 1);
}

// The word over all of units[i, end).
bool plain_whole(const char_word& w, size_t e, const std::vector<uint32_t>& units, size_t i)
{
    // Unlike plain_match, units left over here make this attempt fail, which sends an earlier star
    // on to its next place.
    if (e == w.elements.size())
        return i == units.size();
    if (w.elements[e].kind == ce_star) {
        for (size_t j = i; j <= units.size(); ++j)
            if (plain_whole(w, e + 1, units, j))
                return true;
        return false;
    }
    return i < units.size() && plain_takes(w, w.elements[e], units[i]) &&
           plain_whole(w, e + 1, units, i + 1);
}

} // namespace

bool char_reference_found(const char_word& word, kanji_code code, const std::string& text)
{
    std::vector<uint32_t> units = units_of(code, text);
    // The start past the last unit is tried too, so that an empty word or one of stars alone is
    // found in an empty text.
    for (size_t i = 0; i <= units.size(); ++i)
        if (plain_match(word, 0, units, i))
            return true;
    return false;
}

std::vector<std::pair<size_t, size_t>> char_reference_spans(const char_word& word, kanji_code code,
                                                            const std::string& text)
{
    std::vector<size_t> starts;  // after the escapes before the unit
    std::vector<size_t> ends;
    std::vector<uint32_t> units;
    auto begin = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* p = begin;
    text_reader r = reader_of(code);
    for (text_unit u = next_unit(r, &p, begin + text.size()); u.length != 0;
         u = next_unit(r, &p, begin + text.size())) {
        starts.push_back(static_cast<size_t>(p - begin));
        units.push_back(u.ucs);
        p += u.length;
        ends.push_back(static_cast<size_t>(p - begin));
    }
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t i = 0; i < units.size();) {
        size_t found = i;
        // Longest run first, stopping at the first match. For the word a*b on "xabab", i = 0
        // fails, then i = 1 matches at j = 5, giving the span (1, 5) rather than (1, 3). j stays
        // above i, so no empty run is tried.
        for (size_t j = units.size(); j > i && found == i; --j) {
            std::vector<uint32_t> run(units.begin() + i, units.begin() + j);
            if (plain_whole(word, 0, run, 0))
                found = j;
        }
        if (found == i) {
            ++i;
            continue;
        }
        out.emplace_back(starts[i], ends[found - 1]);
        i = found;
    }
    return out;
}

bool holds_needle(const std::string& text, const char_needle& needle)
{
    std::string seen = text;
    // needle.bytes is compared as it stands, so a folded needle must already be in fold_upper's
    // form.
    if (needle.folded)
        for (char& c : seen)
            c = static_cast<char>(fold_upper(static_cast<unsigned char>(c)));
    return seen.find(needle.bytes) != std::string::npos;
}
