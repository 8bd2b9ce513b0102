// A helper thread for one stream's reads and writes, so that the caller's
// work and the kernel's copying of the data overlap: on a large file that
// copying is as long as a fast conversion. The caller begins a read or a
// write, goes on with its work, and ends it (waits for it) before it uses
// the buffer again; one read and one write may be under way at a time.
#pragma once

#include <cstddef>
#include <sys/types.h>

struct io_helper;

// Starts the helper thread; null when no thread can be had, and then the
// caller reads and writes itself.
io_helper* io_helper_start();

// Waits for what was begun, ends the thread and frees the helper.
void io_helper_stop(io_helper* helper);

// One read_some of fd into buffer; io_read_end waits for it and gives its
// result (0 at the end, -1 with *error set on failure).
void io_read_begin(io_helper* helper, int fd, void* buffer, size_t size);
ssize_t io_read_end(io_helper* helper, int* error);

// write_all of the data, which must stay as it is until io_write_end;
// io_write_end waits for it and gives 0, or the errno of the failure.
// Ending when nothing was begun gives 0 at once.
void io_write_begin(io_helper* helper, int fd, const void* data, size_t size);
int io_write_end(io_helper* helper);
