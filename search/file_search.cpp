#include "search/file_search.h"

#include "search/line_search.h"
#include "search/options.h"
#include "support/char_class.h"
#include "support/options.h"
#include "support/platform.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace search {

search_expression* active_expression = nullptr;

namespace {

constexpr size_t page = 4096;
constexpr size_t initial_capacity = 128 * 1024;
constexpr size_t min_read = 64 * 1024;

// Reused by every stream: the lines as read, and their folded copy under -i.
struct read_buffer {
    char* data;
    char* folded;
    size_t capacity;
};

read_buffer reader;

alignas(4096) char output_space[64 * 1024];
out_stream output{fd_stdout, output_space, 0, sizeof output_space, 0};
int output_is_tty = -1;

// Standard output when it is a regular file: searching that file would
// find the lines it is being sent, over and over.
struct output_identity {
    bool asked;
    bool regular;
    uint64_t device;
    uint64_t inode;
};
output_identity output_file{false, false, 0, 0};

bool incomplete = false;

[[noreturn]] void output_failed(int err)
{
    if (err != EPIPE)
        report_error_code("stdout", err);
    std::exit(2);
}

void check_output()
{
    if (output.error != 0)
        output_failed(output.error);
}

[[noreturn]] void out_of_memory()
{
    report_error_code(program_name, ENOMEM);
    std::exit(2);
}

size_t align_up(size_t n)
{
    return (n + page - 1) & ~(page - 1);
}

void ensure_buffers()
{
    if (reader.data == nullptr) {
        reader.data = static_cast<char*>(map_buffer(initial_capacity));
        if (reader.data == nullptr)
            out_of_memory();
        reader.capacity = initial_capacity;
    }
    if ((search_flags & sf_ignore_case) != 0 && reader.folded == nullptr) {
        reader.folded = static_cast<char*>(map_buffer(reader.capacity));
        if (reader.folded == nullptr)
            out_of_memory();
    }
}

// Makes room behind the unsearched bytes [*start, *filled). A short rest
// is moved to the front so that it ends on a page boundary and the next
// read lands aligned; a long line stays where it is and the buffer grows
// around it, so that a line of any length is never copied again and again.
void make_room(size_t* start, size_t* filled, size_t* scanned)
{
    size_t tail = *filled - *start;
    if (tail <= reader.capacity / 4 || *start >= reader.capacity / 2) {
        size_t at = align_up(tail);
        std::memmove(reader.data + at - tail, reader.data + *start, tail);
        *scanned = *scanned - *start + (at - tail);
        *start = at - tail;
        *filled = at;
    }
    if (reader.capacity - *filled >= min_read)
        return;
    size_t capacity = reader.capacity * 2;
    while (capacity - *filled < min_read)
        capacity *= 2;
    auto data = static_cast<char*>(remap_buffer(reader.data, reader.capacity, capacity));
    if (data == nullptr)
        out_of_memory();
    reader.data = data;
    if (reader.folded != nullptr) {
        // Scratch only: nothing in it needs keeping.
        unmap_buffer(reader.folded, reader.capacity);
        reader.folded = static_cast<char*>(map_buffer(capacity));
        if (reader.folded == nullptr)
            out_of_memory();
    }
    reader.capacity = capacity;
}

char* format_number(char* end, uint64_t n)
{
    do {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return end;
}

struct stream_report {
    const char* label;
    size_t label_length;
};

bool print_line(void* context, const char* line, size_t length, uint64_t number)
{
    auto report = static_cast<stream_report*>(context);
    if ((search_flags & sf_list_file) != 0)
        return false;  // the first match names the file
    out_write(&output, report->label, report->label_length);
    if ((search_flags & sf_number) != 0) {
        char digits[24];
        char* end = digits + sizeof digits;
        char* begin = format_number(end, number);
        *--begin = ':';
        out_write(&output, begin, static_cast<size_t>(end - begin));
    }
    out_write(&output, ": ", 2);
    out_write(&output, line, length);
    return true;
}

void print_summary(const stream_report& report, int64_t count)
{
    char text[64];
    if ((search_flags & sf_list_file) != 0) {
        out_write(&output, report.label, report.label_length);
        if ((search_flags & sf_count) == 0) {
            out_byte(&output, '\n');
            return;
        }
        for (size_t n = report.label_length; n < 32; ++n)
            out_byte(&output, ' ');
        int n = std::snprintf(text, sizeof text, ":%4" PRId64 " line match.\n", count);
        out_write(&output, text, static_cast<size_t>(n));
    } else if ((search_flags & sf_count) != 0) {
        int n = std::snprintf(text, sizeof text, "Total: %4" PRId64 " line match.\n", count);
        out_write(&output, text, static_cast<size_t>(n));
    }
}

} // namespace

bool is_output_file(const file_status& status)
{
    if (!output_file.asked) {
        file_status out;
        output_file.asked = true;
        output_file.regular = query_status_fd(fd_stdout, &out) && (out.mode & mode_regular) != 0;
        output_file.device = out.device;
        output_file.inode = out.inode;
    }
    return output_file.regular && status.device == output_file.device &&
           status.inode == output_file.inode;
}

const char* shown_path(const char* path)
{
    if (path[0] == '.' && path[1] == '/') {
        path += 2;
        while (*path == '/')
            ++path;
    }
    return path;
}

void report_output_as_input(const char* label)
{
    flush_output();
    print_message("%s: input file is also the output\n", label);
    incomplete = true;
}

void report_failure(const char* path, int err)
{
    flush_output();
    report_error_code(path, err);
    incomplete = true;
}

void report_failure(const char* path)
{
    int err = errno;
    report_failure(path, err);
    errno = err;
}

bool search_incomplete()
{
    return incomplete;
}

int64_t search_stream(const char* label, int fd)
{
    file_status status;
    bool regular = query_status_fd(fd, &status) && (status.mode & mode_regular) != 0;
    if (regular && is_output_file(status)) {
        report_output_as_input(label);
        return 0;
    }
    return search_stream(label, fd, regular);
}

int64_t search_stream(const char* label, int fd, bool regular)
{
    ensure_buffers();
    if (output_is_tty < 0)
        output_is_tty = isatty(fd_stdout);
    stream_report report{label, std::strlen(label)};
    // -l -c only counts; -l stops at the first match; otherwise lines are printed.
    const bool counting = (search_flags & (sf_list_file | sf_count)) == (sf_list_file | sf_count);
    line_sink sink{counting ? nullptr : print_line, &report};
    const bool numbered = (search_flags & sf_number) != 0 && (search_flags & sf_list_file) == 0;
    const bool folding = (search_flags & sf_ignore_case) != 0;

    int64_t count = 0;
    uint64_t line_number = 1;
    size_t start = 0;    // first byte not yet searched
    size_t filled = 0;   // end of the bytes read
    size_t scanned = 0;  // bytes before this hold no line feed past start
    bool at_end = false;
    while (!at_end) {
        if (reader.capacity - filled < min_read || (filled % page != 0 && start != 0))
            make_room(&start, &filled, &scanned);
        size_t room = reader.capacity - filled;
        ssize_t n = read_some(fd, reader.data + filled, room);
        if (n < 0) {
            report_failure(label);
            at_end = true;
        } else if (n == 0) {
            at_end = true;
        } else {
            filled += static_cast<size_t>(n);
            // A regular file gives less than asked only at its end: the
            // read that would return nothing is spared.
            at_end = regular && static_cast<size_t>(n) < room;
        }
        size_t block_end = filled;
        if (!at_end) {
            const void* nl = memrchr(reader.data + scanned, '\n', filled - scanned);
            scanned = filled;
            if (nl == nullptr)
                continue;
            block_end = static_cast<size_t>(static_cast<const char*>(nl) - reader.data) + 1;
        }
        if (block_end == start)
            continue;
        const char* text = reader.data + start;
        size_t size = block_end - start;
        scan_result result = scan_lines(*active_expression, text, size,
                                        folding ? reader.folded + start : nullptr, line_number,
                                        numbered, sink);
        count += static_cast<int64_t>(result.matches);
        check_output();
        if (result.stopped)
            break;
        if (numbered)
            line_number += count_lines(text, text + size);
        start = block_end;
        if (output_is_tty)
            out_flush(&output);
    }
    if (count != 0)
        print_summary(report, count);
    check_output();
    return count;
}

int64_t search_file(const char* path, bool follow_links)
{
    path = shown_path(path);
    int fd = open_read(path, follow_links);
    if (fd < 0) {
        report_failure(path);
        return -1;
    }
    int64_t count = search_stream(path, fd, true);
    close_fd(fd);
    return count;
}

void flush_output()
{
    out_flush(&output);
    check_output();
}

} // namespace search
