/*
 * Tests a zero-terminated text against four encodings, one scan for each. judge combines the scans
 * in a fixed order, and line ends decide where Shift-JIS and EUC both fit. The public checks wrap
 * single scans, while judge_code and judge_fill differ only in the open_end they pass.
 */
#include "support/kanji_code.h"

#include "support/char_class.h"

namespace {

// open_end: the end of a fill that more input follows, or null. A pair
// that starts on the fill's last byte is then merely incomplete.
kanji_code sjis_fits(const unsigned char* text, const unsigned char* open_end)
{
    for (const unsigned char* p = text; *p != 0;) {
        if (!has_class(*p, cc_sjis_lead)) {
            ++p;
            continue;
        }
        if (p + 1 == open_end)
            break;
        if (!has_class(p[1], cc_sjis_trail))
            return kc_none;
        // The trail byte is skipped as well, since its value may also be that of a lead byte.
        p += 2;
    }
    return kc_sjis;
}

kanji_code euc_fits(const unsigned char* text, const unsigned char* open_end)
{
    for (const unsigned char* p = text; *p != 0;) {
        uint16_t second;
        if (*p == 0x8E)
            second = cc_kana;
        else if (has_class(*p, cc_euc_lead))
            second = cc_euc_trail;
        else {
            ++p;
            continue;
        }
        if (p + 1 == open_end)
            break;
        if (!has_class(p[1], second))
            return kc_none;
        p += 2;
    }
    return kc_euc;
}

kanji_code utf8_fits(const unsigned char* text)
{
    // The comparison stops at the first mismatch, so a short text is not read past its zero. After
    // the mark the rest is not checked.
    if (text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF)
        return kc_utf8;
    bool wide = false;
    for (const unsigned char* p = text; *p != 0;) {
        unsigned b = *p;
        unsigned n = utf8_length(b);
        if (n == 0)
            return kc_none;
        // For E3 81 and then the end, n is 3: 81 passes as second byte, the zero is met at i = 2,
        // and the verdict is UTF-8.
        for (unsigned i = 1; i < n; ++i) {
            // The end of the text may cut the last sequence.
            if (p[i] == 0)
                return kc_utf8;
            if (i == 1 ? !utf8_second_fits(b, p[1]) : (p[i] & 0xC0) != 0x80)
                return kc_none;
        }
        wide |= n > 1;
        p += n;
    }
    // Single bytes alone are no sign of UTF-8; kc_none lets judge go on to the other encodings.
    return wide ? kc_utf8 : kc_none;
}

kanji_code jis_fits(const unsigned char* text)
{
    bool switched = false;
    for (const unsigned char* p = text; *p != 0; ++p) {
        if (*p >= 0x80)
            return kc_none;
        if (*p != 0x1B)
            continue;
        // Each && reads one byte further only after a nonzero match, so an escape at the end stays
        // within the text.
        switched |= (p[1] == '$' && (p[2] == 'B' || p[2] == '@')) ||
                    (p[1] == '(' && p[2] == 'I') || (p[1] == '$' && p[2] == '(' && p[3] == 'D');
    }
    return switched ? kc_jis : kc_none;
}

kanji_code judge(const unsigned char* text, const unsigned char* open_end)
{
    if (jis_fits(text) == kc_jis)
        return kc_jis;
    // Asked before Shift-JIS because UTF-8 can pass for it: E3 81 82 E3 81 84 also splits into the
    // pairs E3 81, 82 E3 and 81 84.
    if (utf8_fits(text) == kc_utf8)
        return kc_utf8;
    unsigned v = sjis_fits(text, open_end);
    v |= euc_fits(text, open_end);
    // Both bits are set for plain ASCII, for example, which has no lead bytes to fail on.
    if (v == (kc_sjis | kc_euc))
        return check_crlf(text);
    return static_cast<kanji_code>(v);
}

} // namespace

kanji_code check_sjis(const unsigned char* text)
{
    return sjis_fits(text, nullptr);
}

kanji_code check_euc(const unsigned char* text)
{
    return euc_fits(text, nullptr);
}

kanji_code check_jis(const unsigned char* text)
{
    return jis_fits(text);
}

kanji_code check_utf8(const unsigned char* text)
{
    return utf8_fits(text);
}

kanji_code check_crlf(const unsigned char* text)
{
    for (const unsigned char* p = text; *p != 0; ++p)
        if (p[0] == 0x0D && p[1] == 0x0A)
            return kc_sjis;
    return kc_euc;
}

kanji_code judge_code(const unsigned char* text)
{
    return judge(text, nullptr);
}

kanji_code judge_fill(const unsigned char* text, size_t size, bool whole_input)
{
    // With size 4096, a lead byte at text[4095] has p + 1 equal to open_end, and the scan ends
    // there without a fault.
    return judge(text, whole_input ? nullptr : text + size);
}
