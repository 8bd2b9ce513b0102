#include "convert/code_convert.h"

#include "convert/conversion_paths.h"
#include "convert/writers.h"
#include "support/jis.h"

#include <algorithm>

namespace convert {

namespace {

constexpr size_t out_slack = 8;
static_assert(most_piece_out == longest_piece * most_out_per_byte + out_slack);

// The longest unit waiting for the next piece, and how many bytes of it
// the next piece can hold.
constexpr size_t longest_wait = sizeof(conversion_state::carried);

// Call it after reserve, which may flush and so change out->used. Until close_cursor, out->used
// lags behind what the loop has written.
cursor open_cursor(const conversion_state* state, out_stream* out)
{
    int32_t width = state->settings.line_width;
    return cursor{reinterpret_cast<unsigned char*>(out->buffer) + out->used,
                  state->column,
                  width > 0 ? width : never,
                  state->lost,
                  state->line_end_size == 2,
                  (state->settings.flags & cf_clear_blank) != 0,
                  state->jis_out_set};
}

void close_cursor(const cursor& c, conversion_state* state, out_stream* out)
{
    out->used = static_cast<size_t>(c.o - reinterpret_cast<unsigned char*>(out->buffer));
    state->column = c.column;
    state->lost = c.lost;
    state->jis_out_set = c.jis_set;
}

void reserve(out_stream* out, size_t size)
{
    if (out->capacity - out->used < size)
        out_make_room(out, size);
}

// start_conversion and finish_conversion choose by the same tests; all three must agree, since the
// loop reads the kinds filled at the start.
run_function run_for(const conversion_settings& settings)
{
    if (by_arithmetic(settings))
        return arithmetic_run(settings);
    return by_jis(settings) ? jis_run(settings) : unicode_run(settings);
}

// Takes the bytes of a UTF-8 byte order mark from the start of the input,
// across pieces: they wait in the state until it is known whether they
// are one. Returns where the input goes on.
const unsigned char* drop_bom(conversion_state* state, const unsigned char* p,
                              const unsigned char* end)
{
    static constexpr unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
    // EF BB in one piece and BF in the next make the size 2, then 3, and the mark is dropped. With
    // EF BB 41 the loop stops at 41 and the two bytes stay carried as input. A piece that runs out
    // earlier leaves the question open.
    while (p < end && state->carried_size < 3 && *p == bom[state->carried_size])
        state->carried[state->carried_size++] = *p++;
    if (state->carried_size == 3) {
        state->carried_size = 0;
        state->bom_pending = false;
    } else if (p < end) {
        // Not one: what waits is ordinary input.
        state->bom_pending = false;
    }
    return p;
}

} // namespace

void start_conversion(conversion_state* state, const conversion_settings& settings)
{
    state->settings = settings;
    state->column = 0;
    state->lost = 0;
    state->carried_size = 0;
    state->bom_pending = settings.input_code == kc_utf8;
    state->jis_designated = js_ascii;
    state->jis_shifted = false;
    state->jis_out_set = js_ascii;
    // Without an output code the text counts as Shift-JIS, so it gets CR LF too unless cf_newline
    // is set.
    bool crlf = (settings.output_code == kc_sjis || settings.output_code == kc_none) &&
                (settings.flags & cf_newline) == 0;
    state->line_end_size = crlf ? 2 : 1;
    if (by_arithmetic(settings))
        arithmetic_kinds(settings, state->kind);
    else
        unit_kinds(settings, state->kind);
}

void continue_in_code(conversion_state* state, kanji_code code)
{
    state->settings.input_code = code;
    state->bom_pending = false;
    if (by_arithmetic(state->settings))
        arithmetic_kinds(state->settings, state->kind);
    else
        unit_kinds(state->settings, state->kind);
}

void convert_buffer(conversion_state* state, const unsigned char* data, size_t size,
                    out_stream* out)
{
    const unsigned char* p = data;
    const unsigned char* end = data + size;
    if (state->bom_pending)
        p = drop_bom(state, p, end);
    if (p == end)
        return;
    run_function run = run_for(state->settings);
    if (state->carried_size != 0) {
        // What waits and the start of this piece make the first units;
        // a unit that is still cut takes the whole piece into the state.
        size_t waiting = state->carried_size;
        size_t taken = std::min(static_cast<size_t>(end - p), longest_wait);
        unsigned char joined[2 * longest_wait];
        std::copy(state->carried, state->carried + waiting, joined);
        std::copy(p, p + taken, joined + waiting);
        // Cleared before the run, which may carry a cut unit again.
        state->carried_size = 0;
        reserve(out, (waiting + taken) * most_out_per_byte + out_slack);
        cursor c = open_cursor(state, out);
        const unsigned char* q = run(state, joined, joined + waiting, joined + waiting + taken, c);
        close_cursor(c, state, out);
        // q counts from joined, whose first bytes came from the state. With 1 byte waiting and a
        // pair completed, q is joined + 2 and p moves on by 1.
        p += q - joined - static_cast<ptrdiff_t>(waiting);
    }
    // Keeps each request within the stream's capacity: 64 bytes give (64 - 8) / 9 = 6 input bytes
    // a run, and most_piece_out gives the full 4096.
    size_t block = std::min(longest_piece, (out->capacity - out_slack) / most_out_per_byte);
    while (p < end) {
        size_t n = static_cast<size_t>(end - p) < block ? static_cast<size_t>(end - p) : block;
        reserve(out, n * most_out_per_byte + out_slack);
        // The run gets the true end besides its stop, so a unit across two blocks is finished
        // here; only the end of the piece makes one wait.
        cursor c = open_cursor(state, out);
        p = run(state, p, p + n, end, c);
        close_cursor(c, state, out);
    }
}

namespace {

// What waits at the end of the input through the unit loops, which is no
// character (or a line end), and in JIS the return to ASCII.
void units_finish(conversion_state* state, cursor& c)
{
    size_t n = state->carried_size;
    bool line_end = waiting_line_end(state);
    state->carried_size = 0;
    if (line_end) {
        line_feed(c);
    } else if (n != 0) {
        // A cut UTF-8 sequence or escape sequence is one unit; in the
        // other codes each byte that waits begins no whole character.
        kanji_code in = state->settings.input_code;
        size_t units = in == kc_utf8 || (in == kc_jis && state->carried[0] == esc) ? 1 : n;
        for (size_t i = 0; i < units; ++i)
            put_no_place(c, state->settings.output_code);
    }
    jis_to_ascii(c);
}

} // namespace

void finish_conversion(conversion_state* state, out_stream* out)
{
    bool jis = by_jis(state->settings);
    if (state->carried_size == 0 && !jis)
        return;
    reserve(out, state->carried_size * most_out_per_byte + out_slack);
    cursor c = open_cursor(state, out);
    if (by_arithmetic(state->settings))
        arithmetic_finish(state, c);
    else
        units_finish(state, c);
    close_cursor(c, state, out);
}

} // namespace convert
