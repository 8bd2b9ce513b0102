#include "convert/code_convert.h"

#include "convert/options.h"
#include "support/char_class.h"

#include <cstring>
#include <limits>

namespace convert {

namespace {

// The first three are the bulk of any text and take the common loop.
enum : unsigned char {
    k_plain,  // written as it stands, counts 1
    k_kana,   // single-byte katakana written as EUC: 0x8E before it
    k_lead,   // opens a pair of the input code
    k_shift,  // EUC 0x8E: a single-byte code follows
    k_tab,
    k_cr,
    k_lf,
    k_skip,   // Ctrl-Z in Shift-JIS input
};

constexpr unsigned char cr = 0x0D;
constexpr unsigned char lf = 0x0A;

// A tab between two breaks writes five bytes; nothing writes more per byte.
constexpr size_t most_out_per_byte = 5;
constexpr size_t out_slack = 8;

// The loop works on a copy of the state's counters and a raw output
// position, so that nothing per character goes through the stream layer.
// Kept in locals, they stay in registers: stores through the output
// pointer could alias anything in memory.
struct cursor {
    unsigned char* o;
    int64_t column;
    int64_t limit;  // line_width, or never when breaking is off
    bool crlf;
    bool clear_blank;
    bool euc_out;
};

inline void line_end(cursor& c)
{
    if (c.crlf)
        *c.o++ = cr;
    *c.o++ = lf;
    c.column = 0;
}

inline void counted(cursor& c, int n)
{
    c.column += n;
    if (c.column > c.limit)
        line_end(c);
}

inline void line_feed(cursor& c)
{
    if (c.column != 0 || !c.clear_blank)
        line_end(c);
}

inline void put_pair(cursor& c, uint16_t code)
{
    c.o[0] = static_cast<unsigned char>(code >> 8);
    c.o[1] = static_cast<unsigned char>(code);
    c.o += 2;
    counted(c, 2);
}

inline void put_single(cursor& c, unsigned char b)
{
    *c.o++ = b;
    counted(c, 1);
}

// The code after an EUC single shift.
inline void put_shifted(cursor& c, unsigned char b)
{
    if (b == lf)
        line_feed(c);
    else if (c.euc_out && has_class(b, cc_kana))
        put_pair(c, static_cast<uint16_t>(0x8E00 | b));
    else
        put_single(c, b);
}

cursor open_cursor(const conversion_state* state, out_stream* out)
{
    int32_t width = state->settings.line_width;
    return cursor{reinterpret_cast<unsigned char*>(out->buffer) + out->used,
                  state->column,
                  width > 0 ? width : std::numeric_limits<int64_t>::max(),
                  state->line_end_size == 2,
                  (state->settings.flags & cf_clear_blank) != 0,
                  state->settings.output_code == kc_euc};
}

void close_cursor(const cursor& c, conversion_state* state, out_stream* out)
{
    out->used = static_cast<size_t>(c.o - reinterpret_cast<unsigned char*>(out->buffer));
    state->column = c.column;
}

void reserve(out_stream* out, size_t size)
{
    if (out->capacity - out->used < size)
        out_flush(out);
}

// The pair code of the output for a pair of the input.
template <bool euc_in, bool euc_out>
inline uint16_t pair_code(unsigned char first, unsigned char second)
{
    auto code = static_cast<uint16_t>(first << 8 | second);
    if (euc_in)
        code = jis_to_sjis(code & 0x7F7F);
    return euc_out ? static_cast<uint16_t>(sjis_to_jis(code) | 0x8080) : code;
}

// Plain bytes, katakana and whole pairs, as long as no line can fill up
// and every pair is whole within end.
template <bool euc_in, bool euc_out>
inline const unsigned char* convert_common(const unsigned char* p, const unsigned char* stop,
                                           const unsigned char* end, const unsigned char* kind,
                                           cursor& c)
{
    // Each byte adds at most 2 to the column.
    const unsigned char* last = end - 1 < stop ? end - 1 : stop;
    auto room = static_cast<uint64_t>(c.limit - c.column) / 2;
    if (static_cast<uint64_t>(last - p) > room)
        last = p + room;
    while (p < last) {
        unsigned char b = p[0];
        unsigned char k = kind[b];
        if (k == k_lead) {
            unsigned char second = p[1];
            if (second == 0)
                break;
            uint16_t code = pair_code<euc_in, euc_out>(b, second);
            c.o[0] = static_cast<unsigned char>(code >> 8);
            c.o[1] = static_cast<unsigned char>(code);
            c.o += 2;
            c.column += 2;
            p += 2;
        } else if (k == k_plain) {
            *c.o++ = b;
            ++c.column;
            ++p;
        } else if (k == k_kana) {
            c.o[0] = 0x8E;
            c.o[1] = b;
            c.o += 2;
            c.column += 2;
            ++p;
        } else {
            break;
        }
    }
    return p;
}

// Converts the characters that begin before stop; their second bytes may
// lie up to end. A lead byte or CR on end - 1 is left in state->carried.
template <bool euc_in, bool euc_out>
const unsigned char* convert_run(conversion_state* state, const unsigned char* p,
                                 const unsigned char* stop, const unsigned char* end,
                                 cursor& position)
{
    cursor c = position;
    const unsigned char* kind = state->kind;
    while (p < stop) {
        p = convert_common<euc_in, euc_out>(p, stop, end, kind, c);
        if (p >= stop)
            break;
        unsigned char b = *p;
        switch (kind[b]) {
        case k_plain:
            ++p;
            put_single(c, b);
            break;
        case k_kana:
            ++p;
            put_pair(c, static_cast<uint16_t>(0x8E00 | b));
            break;
        case k_lead:
        case k_shift: {
            if (p + 1 == end) {
                state->carried = b;
                p = end;
                break;
            }
            unsigned char second = p[1];
            if (second == 0) {
                ++p;
                put_single(c, b);
            } else if (kind[b] == k_shift) {
                p += 2;
                put_shifted(c, second);
            } else {
                p += 2;
                put_pair(c, pair_code<euc_in, euc_out>(b, second));
            }
            break;
        }
        case k_lf:
            ++p;
            line_feed(c);
            break;
        case k_cr:
            if (p + 1 == end) {
                state->carried = b;
                p = end;
                break;
            }
            p += p[1] == lf ? 2 : 1;
            line_feed(c);
            break;
        case k_tab:
            ++p;
            c.column = (c.column + 7) & ~int64_t{7};
            if (c.column > c.limit)
                line_end(c);
            put_single(c, b);
            break;
        case k_skip:
            ++p;
            break;
        }
    }
    position = c;
    return p;
}

using run_function = const unsigned char* (*)(conversion_state*, const unsigned char*,
                                              const unsigned char*, const unsigned char*, cursor&);

run_function run_for(const conversion_settings& settings)
{
    bool euc_in = settings.input_code == kc_euc;
    if (settings.output_code == kc_euc)
        return euc_in ? convert_run<true, true> : convert_run<false, true>;
    return euc_in ? convert_run<true, false> : convert_run<false, false>;
}

} // namespace

void start_conversion(conversion_state* state, const conversion_settings& settings)
{
    state->settings = settings;
    state->column = 0;
    state->carried = -1;
    bool lf_alone = settings.output_code == kc_euc || (settings.flags & cf_newline) != 0;
    state->line_end_size = lf_alone ? 1 : 2;
    for (unsigned b = 0; b < 256; ++b) {
        auto byte = static_cast<unsigned char>(b);
        unsigned char k = k_plain;
        if (b == 0x09)
            k = k_tab;
        else if (b == cr)
            k = k_cr;
        else if (b == lf)
            k = k_lf;
        else if (settings.input_code == kc_sjis && has_class(byte, cc_sjis_lead))
            k = k_lead;
        else if (settings.input_code == kc_sjis && b == 0x1A)
            k = k_skip;
        else if (settings.input_code == kc_euc && b == 0x8E)
            k = k_shift;
        else if (settings.input_code == kc_euc && has_class(byte, cc_euc_lead))
            k = k_lead;
        else if (settings.output_code == kc_euc && has_class(byte, cc_kana))
            k = k_kana;
        state->kind[b] = k;
    }
}

void convert_buffer(conversion_state* state, const unsigned char* data, size_t size,
                    out_stream* out)
{
    const unsigned char* p = data;
    const unsigned char* end = data + size;
    if (p == end)
        return;
    if (state->carried >= 0) {
        // The waiting byte and its successor make the whole first character.
        unsigned char joined[2] = {static_cast<unsigned char>(state->carried), *p};
        state->carried = -1;
        reserve(out, 2 * most_out_per_byte + out_slack);
        cursor c = open_cursor(state, out);
        const unsigned char* q = run_for(state->settings)(state, joined, joined + 1, joined + 2, c);
        close_cursor(c, state, out);
        p += q - joined - 1;
    }
    run_function run = run_for(state->settings);
    size_t block = (out->capacity - out_slack) / most_out_per_byte;
    while (p < end) {
        size_t n = static_cast<size_t>(end - p) < block ? static_cast<size_t>(end - p) : block;
        reserve(out, n * most_out_per_byte + out_slack);
        cursor c = open_cursor(state, out);
        p = run(state, p, p + n, end, c);
        close_cursor(c, state, out);
    }
}

void finish_conversion(conversion_state* state, out_stream* out)
{
    if (state->carried < 0)
        return;
    auto b = static_cast<unsigned char>(state->carried);
    state->carried = -1;
    reserve(out, out_slack);
    cursor c = open_cursor(state, out);
    if (b == cr)
        line_feed(c);
    else
        put_single(c, b);
    close_cursor(c, state, out);
}

int put_code(out_stream* out, uint16_t code)
{
    if (code > 0xFF) {
        out_byte(out, static_cast<char>(code >> 8));
        out_byte(out, static_cast<char>(code));
        return 2;
    }
    out_byte(out, static_cast<char>(code));
    return 1;
}

} // namespace convert
