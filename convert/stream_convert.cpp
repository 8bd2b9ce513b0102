#include "convert/stream_convert.h"

#include "convert/code_convert.h"
#include "convert/input_reader.h"
#include "convert/line_layout.h"
#include "convert/options.h"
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
// Temporary names are built from the input's base name, shortened so that
// they stay within a directory entry's limit.
constexpr size_t longest_stem = 100;

const char* const stdout_name = "stdout";

// A regular file this large is read ahead and written behind by a helper
// thread, so that the kernel's copying and the conversion overlap; below
// it the thread would cost more than it saves. Between Shift-JIS and EUC
// the conversion is as fast as the copying, and the helper saves nothing.
constexpr int64_t large_input = 4 * read_chunk;

// Asked once the input's code is known, after its judgement.
bool wants_helper(const file_status& input)
{
    bool slow = input_code == kc_utf8 || input_code == kc_jis || output_code == kc_utf8 ||
                output_code == kc_jis;
    return slow && (input.mode & mode_regular) != 0 && input.size >= large_input;
}

struct output_target {
    int fd = -1;
    const char* path = nullptr;  // what messages name
    char* owned_path = nullptr;
    bool in_place = false;
    const char* replaced = nullptr;  // the file the temporary goes over
    char* resolved = nullptr;
};

void release_target(output_target* target)
{
    std::free(target->owned_path);
    std::free(target->resolved);
}

bool same_file(const file_status& a, const file_status& b)
{
    return a.device == b.device && a.inode == b.inode;
}

void refuse_input_as_output(const char* path)
{
    print_message("output '%s' is the input file itself\n", path);
}

bool open_stdout(output_target* target, const file_status& input)
{
    file_status status;
    if ((input.mode & mode_regular) != 0 && query_status_fd(fd_stdout, &status) &&
        (status.mode & mode_regular) != 0 && same_file(status, input)) {
        refuse_input_as_output(stdout_name);
        return false;
    }
    target->fd = fd_stdout;
    target->path = stdout_name;
    return true;
}

// output_dir, a '/' unless it is empty or ends in one, and the name as typed.
bool open_in_directory(output_target* target, const file_status& input, const char* name)
{
    size_t dir_length = std::strlen(output_dir);
    size_t name_length = std::strlen(name);
    char* path = static_cast<char*>(std::malloc(dir_length + name_length + 2));
    if (path == nullptr) {
        report_error_code(name, ENOMEM);
        return false;
    }
    target->owned_path = path;
    target->path = path;
    std::memcpy(path, output_dir, dir_length);
    if (dir_length != 0 && output_dir[dir_length - 1] != '/')
        path[dir_length++] = '/';
    std::memcpy(path + dir_length, name, name_length + 1);

    // Opening the input itself for writing would empty it before it is read.
    file_status status;
    if (query_status(path, true, &status) && same_file(status, input)) {
        refuse_input_as_output(path);
        return false;
    }
    target->fd = open_write(path);
    if (target->fd < 0) {
        print_message("file cannot open '%s'\n", path);
        return false;
    }
    return true;
}

// A temporary beside the file that name stands for, to be renamed over it.
bool open_temporary(output_target* target, const file_status& input, const char* name)
{
    if ((input.mode & mode_regular) == 0) {
        print_message("%s: not a regular file, not replaced\n", name);
        return false;
    }
    // Through a symbolic link the file it points to is replaced, in its own
    // directory, and the link stays a link.
    target->replaced = name;
    file_status link;
    if (query_status(name, false, &link) && (link.mode & mode_regular) == 0) {
        target->resolved = resolve_path(name);
        if (target->resolved == nullptr) {
            report_error(name);
            return false;
        }
        target->replaced = target->resolved;
    }
    file_status now;
    if (!query_status(target->replaced, true, &now) || !same_file(now, input)) {
        print_message("%s: no longer the file that was opened, not replaced\n", name);
        return false;
    }

    const char* replaced = target->replaced;
    const char* slash = std::strrchr(replaced, '/');
    const char* base = slash != nullptr ? slash + 1 : replaced;
    size_t dir_length = slash == nullptr ? 0 : slash == replaced ? 1 : static_cast<size_t>(slash - replaced);
    size_t stem_length = std::strlen(base);
    if (stem_length > longest_stem)
        stem_length = longest_stem;
    // One block: the directory, the stem, then room for the temporary's path.
    size_t path_size = dir_length + stem_length + 64;
    char* block = static_cast<char*>(std::malloc(dir_length + 1 + stem_length + 1 + path_size));
    if (block == nullptr) {
        report_error_code(name, ENOMEM);
        return false;
    }
    target->owned_path = block;
    char* dir = block;
    std::memcpy(dir, replaced, dir_length);
    dir[dir_length] = '\0';
    char* stem = dir + dir_length + 1;
    std::memcpy(stem, base, stem_length);
    stem[stem_length] = '\0';
    char* path = stem + stem_length + 1;
    path[0] = '\0';
    target->path = path;

    int permissions = input.mode & mode_permissions;
    target->fd = create_temporary(dir, stem, permissions, path, path_size);
    if (target->fd < 0) {
        print_message("file cannot open '%s'\n", path);
        return false;
    }
    target->in_place = true;

    // Owner and group are kept where the system allows; setuid and setgid
    // stay only with the owner and group they belong to.
    file_status made;
    if (query_status_fd(target->fd, &made) && (made.owner != input.owner || made.group != input.group)) {
        if (!set_owner(target->fd, input.owner, input.group))
            set_owner(target->fd, UINT32_MAX, input.group);
        query_status_fd(target->fd, &made);
        if (made.owner != input.owner)
            permissions &= ~04000;
        if (made.group != input.group)
            permissions &= ~02000;
        set_permissions(target->fd, permissions);
    }
    return true;
}

bool open_output(output_target* target, const file_status& input, const char* name, bool is_stdin)
{
    if (output_dir == nullptr || std::strcmp(output_dir, "-") == 0)
        return open_stdout(target, input);
    // Standard input has no file to replace.
    if (std::strcmp(output_dir, ".") == 0)
        return is_stdin ? open_stdout(target, input) : open_temporary(target, input, name);
    return open_in_directory(target, input, name);
}

// Closes a file output and, in place, puts it over the input; false and
// reported on failure, which leaves the input as it was.
bool close_output(output_target* target, bool ok, const char* name)
{
    if (target->fd == fd_stdout)
        return ok;
    if (ok && target->in_place && !sync_file(target->fd) && errno != EINVAL) {
        report_error(target->path);
        ok = false;
    }
    if (close_fd(target->fd) != 0 && ok) {
        report_error(target->path);
        ok = false;
    }
    target->fd = -1;
    if (!target->in_place)
        return ok;
    if (ok && !rename_file(target->path, target->replaced)) {
        report_error(name);
        ok = false;
    }
    if (!ok)
        remove_file(target->path);
    return ok;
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

// How a stream's conversion went: the units written as the mark of no
// place, and, when the text was checked, whether it was none.
struct fills_result {
    uint64_t lost = 0;
    bool not_text = false;
};

// A file replaced in place must be text: the judgement found a code for
// it, and it holds no zero byte.
bool holds_zero(const unsigned char* p, size_t size)
{
    return std::memchr(p, 0, size) != nullptr;
}

// Judges the stream when no input code is set. While the verdict waits,
// the ASCII read so far is converted, as every code converts it; a Ctrl-Z
// (which Shift-JIS input drops) and what follows it wait for the verdict.
// Returns false when a text checked for it is none.
bool judge_stream(input_reader* in, out_stream* out, conversion_state* state, bool check_text)
{
    bool started = false;
    bool held = false;
    bool zero = false;
    auto waited = [&](size_t judged) -> size_t {
        const unsigned char* at = in->buffer + in->head;
        if (held || zero || out->error != 0)
            return 0;
        auto z = static_cast<const unsigned char*>(std::memchr(at, ctrl_z, judged));
        size_t n = z != nullptr ? static_cast<size_t>(z - at) : judged;
        zero = check_text && holds_zero(at, n);
        if (!started)
            start_conversion(state, conversion_settings{kc_euc, output_code, convert_flags, line_width});
        started = true;
        if (!zero)
            convert_buffer(state, at, n, out);
        held = z != nullptr;
        return n;
    };
    input_verdict verdict = judge_input(in, static_cast<size_t>(judge_size), waited);
    input_code = verdict.code;
    if (started)
        continue_in_code(state, input_code);
    else
        start_conversion(state, conversion_settings{input_code, output_code, convert_flags, line_width});
    return !(check_text && (zero || (input_code == kc_none && !verdict.ascii)));
}

// Converts the stream fill by fill; *spare is the second out buffer when
// a helper was started. With check_text, a text that is none is not
// converted on.
fills_result convert_fills(input_reader* in, out_stream* out, const file_status& input,
                           char** spare, bool check_text)
{
    fills_result result;
    conversion_state state;
    if (input_code == kc_none) {
        result.not_text = !judge_stream(in, out, &state, check_text);
        if (result.not_text)
            return result;
    } else {
        start_conversion(&state, conversion_settings{input_code, output_code, convert_flags, line_width});
    }
    if (wants_helper(input))
        *spare = start_helper(in, out);
    // The fills need not be as large as the judged ones: the output is the
    // same however the input is cut.
    size_t size = std::min(static_cast<size_t>(judge_size), read_chunk);
    size_t need = size;
    for (;;) {
        want(in, need);
        size_t avail = in->tail - in->head;
        size_t fill = avail < need ? avail : need;
        const unsigned char* text = in->buffer + in->head;
        if (check_text && holds_zero(text, fill)) {
            result.not_text = true;
            return result;
        }
        convert_buffer(&state, text, fill, out);
        in->head += fill;
        // After a failed write nothing more can reach the output.
        if (out->error != 0 || (in->ended && in->head == in->tail))
            break;
        need = size - state.carried_size;
    }
    finish_conversion(&state, out);
    out_flush(out);
    result.lost = state.lost;
    return result;
}

// Characters with no place are written as a mark, and the input that held
// them is reported; in place, it keeps its bytes.
bool report_lost(uint64_t lost, const char* name, bool in_place)
{
    if (lost == 0)
        return true;
    char tail[96];
    std::snprintf(tail, sizeof tail, ": %llu characters with no place in %s%s\n",
                  static_cast<unsigned long long>(lost), code_label(output_code),
                  in_place ? ", not replaced" : "");
    std::string text = name;
    text += tail;
    print_message("%s", text.c_str());
    return false;
}

} // namespace

int convert_stream(int input, const char* name, bool is_stdin)
{
    file_status status;
    if (!query_status_fd(input, &status)) {
        report_error(name);
        return -1;
    }
    if ((status.mode & mode_directory) != 0) {
        report_error_code(name, EISDIR);
        return -1;
    }

    input_reader in;
    char* out_buffer = static_cast<char*>(alloc_aligned(out_capacity));
    if (!reader_open(&in, input, static_cast<size_t>(judge_size)) || out_buffer == nullptr) {
        report_error_code(name, ENOMEM);
        reader_close(&in);
        free_aligned(out_buffer);
        return -1;
    }

    output_target target;
    bool ok = open_output(&target, status, name, is_stdin);
    bool output_lost = false;
    if (ok) {
        out_stream out;
        out_open(&out, target.fd, out_buffer, out_capacity);
        // Only regular files: a read of one never waits for a writer, so
        // that a stop after a failed write never waits for the read ahead.
        char* spare = nullptr;
        fills_result result = convert_fills(&in, &out, status, &spare, target.in_place);
        reader_close(&in);
        free_aligned(spare);
        if (result.not_text) {
            print_message("%s: not text, not replaced\n", name);
            ok = false;
        } else if (in.error != 0) {
            report_error_code(name, in.error);
            ok = false;
        }
        if (out.error != 0) {
            output_lost = target.fd == fd_stdout;
            if (!output_lost || out.error != EPIPE)
                report_error_code(target.path, out.error);
            ok = false;
        }
        if (ok)
            ok = report_lost(result.lost, name, target.in_place);
        ok = close_output(&target, ok, name);
    }
    release_target(&target);
    reader_close(&in);
    free_aligned(out_buffer);
    return ok ? 0 : output_lost ? -2 : -1;
}

} // namespace convert
