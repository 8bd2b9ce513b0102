#include "convert/input_reader.h"

#include "support/io_helper.h"
#include "support/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace convert {

namespace {

constexpr size_t page_size = 4096;

size_t whole_pages(size_t n)
{
    return (n + page_size - 1) / page_size * page_size;
}

// The read ahead into the other buffer is done: what waits moves before
// its bytes, the buffers change places, and the next read begins.
void take_ahead(input_reader* in)
{
    int error = 0;
    ssize_t n = io_read_end(in->helper, &error);
    size_t waiting = in->tail - in->head;
    std::memcpy(in->ahead + in->front - waiting, in->buffer + in->head, waiting);
    std::swap(in->buffer, in->ahead);
    in->head = in->front - waiting;
    in->tail = in->front;
    if (n > 0) {
        in->tail += static_cast<size_t>(n);
        io_read_begin(in->helper, in->fd, in->ahead + in->front, read_chunk);
    } else {
        in->ended = true;
        in->error = error;
    }
}

} // namespace

bool reader_open(input_reader* in, int fd, size_t fill_size)
{
    *in = input_reader{};
    in->fd = fd;
    // Whatever waits fits before front, and what is wanted after it.
    in->front = whole_pages(fill_size + most_held + 1);
    in->capacity = in->front + (in->front > read_chunk ? in->front : read_chunk);
    in->head = in->tail = in->front;
    in->buffer = static_cast<unsigned char*>(alloc_aligned(in->capacity + 1));
    return in->buffer != nullptr;
}

void reader_close(input_reader* in)
{
    io_helper_stop(in->helper);
    in->helper = nullptr;
    free_aligned(in->ahead);
    free_aligned(in->buffer);
    in->ahead = in->buffer = nullptr;
}

// What waits moves before front only when the bytes still wanted do not fit
// after it, so that a large fill is read in place and every read but one
// after a short read begins on a page: reads into a buffer a few bytes past
// a page boundary run several times slower.
void want(input_reader* in, size_t need)
{
    while (!in->ended && in->tail - in->head < need) {
        if (in->helper != nullptr) {
            take_ahead(in);
            continue;
        }
        size_t waiting = in->tail - in->head;
        size_t missing = need - waiting;
        if (waiting == 0 || in->capacity - in->tail < std::min(missing, read_chunk)) {
            std::memmove(in->buffer + in->front - waiting, in->buffer + in->head, waiting);
            in->head = in->front - waiting;
            in->tail = in->front;
        }
        // No more than is missing or a chunk: after a large fill, the reads
        // go on in the pages it touched.
        size_t size = std::min(in->capacity - in->tail, std::max(missing, read_chunk));
        ssize_t n = read_some(in->fd, in->buffer + in->tail, size);
        if (n > 0) {
            in->tail += static_cast<size_t>(n);
        } else {
            in->ended = true;
            if (n < 0)
                in->error = errno;
        }
    }
}

bool reader_read_ahead(input_reader* in)
{
    in->ahead = static_cast<unsigned char*>(alloc_aligned(in->capacity + 1));
    in->helper = in->ahead != nullptr ? io_helper_start() : nullptr;
    if (in->helper == nullptr) {
        free_aligned(in->ahead);
        in->ahead = nullptr;
        return false;
    }
    io_read_begin(in->helper, in->fd, in->ahead + in->front, read_chunk);
    return true;
}

void note_line_ends(judged_ends* ends, const unsigned char* text, size_t size, bool first)
{
    if (size == 0)
        return;
    bool crlf = ends->cr_last && text[0] == '\n';
    for (const unsigned char* p = text; !crlf && p < text + size;) {
        auto cr = static_cast<const unsigned char*>(std::memchr(p, '\r', static_cast<size_t>(text + size - p)));
        if (cr == nullptr || cr + 1 == text + size)
            break;
        crlf = cr[1] == '\n';
        p = cr + 1;
    }
    ends->crlf |= crlf;
    ends->first_crlf |= first && crlf;
    ends->cr_last = text[size - 1] == '\r';
}

} // namespace convert
