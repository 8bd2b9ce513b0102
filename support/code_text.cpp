#include "support/code_text.h"

namespace {

// u, from U+0080 up, in code `to` at o: its length, 0 where it has no form.
unsigned put_in(kanji_code to, unsigned char* o, uint32_t u)
{
    if (to == kc_utf8)
        return put_utf8(o, u);
    if (to == kc_euc) {
        uint16_t code = euc_form(u);
        return code != 0 ? put_euc_bytes(o, code) : 0;
    }
    uint16_t code = sjis_form(u);
    return code != 0 ? put_form_bytes(o, code) : 0;
}

} // namespace

size_t recode_line(text_reader r, kanji_code to, const unsigned char* line, size_t size,
                   unsigned char* out, size_t* marked)
{
    const unsigned char* p = line;
    const unsigned char* end = line + size;
    unsigned char* o = out;
    for (;;) {
        text_unit u = next_unit(r, &p, end);
        if (u.length == 0)
            break;
        if (u.ucs < 0x80) {
            *o++ = static_cast<unsigned char>(u.ucs);
        } else if (u.ucs == no_char) {
            for (size_t i = 0; i < u.length; ++i)
                *o++ = p[i];
        } else {
            unsigned n = put_in(to, o, u.ucs);
            if (n == 0) {
                n = put_in(to, o, code_set_of(to).mark);
                ++*marked;
            }
            o += n;
        }
        p += u.length;
    }
    return static_cast<size_t>(o - out);
}
