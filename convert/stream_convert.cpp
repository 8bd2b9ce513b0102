#include "convert/stream_convert.h"

#include "convert/code_convert.h"
#include "convert/input_reader.h"
#include "convert/line_layout.h"
#include "convert/output_target.h"
#include "support/options.h"
#include "support/io_helper.h"
#include "support/kanji_code.h"
#include "support/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace convert {

namespace {

constexpr size_t out_capacity = 2 * out_block + most_piece_out;

// A regular file this large is read ahead and written behind by a helper
// thread, so that the kernel's copying and the conversion overlap; below
// it the thread would cost more than it saves. Between Shift-JIS and EUC
// the conversion is as fast as the copying, and the helper saves nothing.
constexpr int64_t large_input = 4 * read_chunk;

// Asked once the input's code is known, after its judgement.
bool wants_helper(const conversion_settings& settings, const file_status& input)
{
    auto slow = [](kanji_code code) { return code == kc_utf8 || code == kc_jis; };
    return (slow(settings.input_code) || slow(settings.output_code)) &&
           (input.mode & mode_regular) != 0 && input.size >= large_input;
}

// Starts the helper that reads in ahead and writes out behind, with the
// second buffer of each; returns out's, null when there is no helper.
char* start_helper(input_reader* in, out_stream* out)
{
    char* spare = static_cast<char*>(alloc_aligned(out->capacity));
    if (spare == nullptr || !reader_read_ahead(in)) {
        free_aligned(spare);
        return nullptr;
    }
    out_write_behind(out, in->helper, spare);
    return spare;
}

// One stream at work: what it reads, where it writes, and how it goes.
struct stream {
    const stream_settings& settings;
    conversion_settings conversion;  // its input code judged, when none was set
    input_reader in;
    out_stream out;
    bool check_text;  // in place: a text that is none is not converted on
    uint64_t lost = 0;
    bool not_text = false;
};

// A file replaced in place must be text: the judgement found a code for
// it, and it holds no zero byte.
bool holds_zero(const unsigned char* p, size_t size)
{
    return std::memchr(p, 0, size) != nullptr;
}

// Judges the stream. While the verdict waits, the ASCII read so far is
// converted, as every code converts it; a Ctrl-Z (which Shift-JIS input
// drops) and what follows it wait for the verdict.
void judge_stream(stream& s, conversion_state* state)
{
    bool started = false;
    bool held = false;
    bool zero = false;
    input_reader& in = s.in;
    auto waited = [&](size_t judged) -> size_t {
        const unsigned char* at = in.buffer + in.head;
        if (held || zero || s.out.error != 0)
            return 0;
        auto z = static_cast<const unsigned char*>(std::memchr(at, ctrl_z, judged));
        size_t n = z != nullptr ? static_cast<size_t>(z - at) : judged;
        zero = s.check_text && holds_zero(at, n);
        if (!started) {
            conversion_settings ascii = s.conversion;
            ascii.input_code = kc_euc;
            start_conversion(state, ascii);
        }
        started = true;
        if (!zero)
            convert_buffer(state, at, n, &s.out);
        held = z != nullptr;
        return n;
    };
    input_verdict verdict = judge_input(&in, static_cast<size_t>(s.settings.judge_size), waited);
    s.conversion.input_code = verdict.code;
    if (started)
        continue_in_code(state, verdict.code);
    else
        start_conversion(state, s.conversion);
    s.not_text = s.check_text && (zero || (verdict.code == kc_none && !verdict.ascii));
}

// Converts the stream fill by fill; *spare is the second out buffer when
// a helper was started.
void convert_fills(stream& s, const file_status& input, char** spare)
{
    conversion_state state;
    if (s.conversion.input_code == kc_none)
        judge_stream(s, &state);
    else
        start_conversion(&state, s.conversion);
    if (s.not_text)
        return;
    if (wants_helper(s.conversion, input))
        *spare = start_helper(&s.in, &s.out);
    // The fills need not be as large as the judged ones: the output is the
    // same however the input is cut.
    size_t size = std::min(static_cast<size_t>(s.settings.judge_size), read_chunk);
    size_t need = size;
    for (;;) {
        want(&s.in, need);
        size_t avail = s.in.tail - s.in.head;
        size_t fill = avail < need ? avail : need;
        const unsigned char* text = s.in.buffer + s.in.head;
        if (s.check_text && holds_zero(text, fill)) {
            s.not_text = true;
            return;
        }
        convert_buffer(&state, text, fill, &s.out);
        s.in.head += fill;
        // After a failed write nothing more can reach the output.
        if (s.out.error != 0 || (s.in.ended && s.in.head == s.in.tail))
            break;
        need = size - state.carried_size;
    }
    finish_conversion(&state, &s.out);
    out_flush(&s.out);
    s.lost = state.lost;
}

// Characters with no place are written as a mark, and the input that held
// them is reported; in place, it keeps its bytes.
bool report_lost(const stream& s, const char* name, bool in_place)
{
    if (s.lost == 0)
        return true;
    char tail[96];
    std::snprintf(tail, sizeof tail, ": %llu characters with no place in %s%s\n",
                  static_cast<unsigned long long>(s.lost),
                  code_set_of(s.conversion.output_code).label.data(),
                  in_place ? ", not replaced" : "");
    std::string text = name;
    text += tail;
    print_message("%s", text.c_str());
    return false;
}

// What became of the stream, once converted: true when all went well;
// *output_lost when standard output failed.
bool stream_outcome(stream& s, const output_target& target, const char* name, bool* output_lost)
{
    bool ok = true;
    if (s.not_text) {
        print_message("%s: not text, not replaced\n", name);
        ok = false;
    } else if (s.in.error != 0) {
        report_error_code(name, s.in.error);
        ok = false;
    }
    if (s.out.error != 0) {
        *output_lost = target.fd == fd_stdout;
        if (!*output_lost || s.out.error != EPIPE)
            report_error_code(target.path, s.out.error);
        ok = false;
    }
    return ok && report_lost(s, name, target.in_place);
}

} // namespace

bool readable_status(int input, const char* name, file_status* status)
{
    if (!query_status_fd(input, status)) {
        report_error(name);
        return false;
    }
    if ((status->mode & mode_directory) != 0) {
        report_error_code(name, EISDIR);
        return false;
    }
    return true;
}

int convert_stream(const stream_settings& settings, int input, const char* name, bool is_stdin,
                   kanji_code* code)
{
    file_status status;
    if (!readable_status(input, name, &status))
        return -1;
    stream s{settings, settings.conversion, {}, {}, false};
    char* out_buffer = static_cast<char*>(alloc_aligned(out_capacity));
    if (!reader_open(&s.in, input, static_cast<size_t>(settings.judge_size)) || out_buffer == nullptr) {
        report_error_code(name, ENOMEM);
        reader_close(&s.in);
        free_aligned(out_buffer);
        return -1;
    }
    output_target target;
    bool ok = open_output(&target, settings.output_dir, status, name, is_stdin);
    bool output_lost = false;
    if (ok) {
        out_open(&s.out, target.fd, out_buffer, out_capacity);
        s.check_text = target.in_place;
        char* spare = nullptr;
        convert_fills(s, status, &spare);
        // Only regular files are read ahead: a read of one never waits for
        // a writer, so that a stop after a failed write never waits for it.
        reader_close(&s.in);
        free_aligned(spare);
        ok = close_output(&target, stream_outcome(s, target, name, &output_lost), name);
    }
    if (code != nullptr)
        *code = s.conversion.input_code;
    release_target(&target);
    reader_close(&s.in);
    free_aligned(out_buffer);
    return ok ? 0 : output_lost ? -2 : -1;
}

} // namespace convert
