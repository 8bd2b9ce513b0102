/*
 * Manages the buffered standard output of a run and its error messages: writer_open sets up the
 * buffer, writer_message and writer_close flush and check it, and a failed write ends the process.
 */
#include "search/output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace search {

// The reset clears the pointer, so a second call unmaps nothing.
void held_free(held_output* held)
{
    if (held->data != nullptr)
        unmap_buffer(held->data, held->mapped);
    *held = held_output{};
}

void writer_open(ordered_writer* writer)
{
    char* buffer = static_cast<char*>(alloc_aligned(out_block));
    if (buffer == nullptr) {
        report_error_code("stdout", ENOMEM);
        std::_Exit(2);
    }
    out_open(&writer->out, fd_stdout, buffer, out_block);
    writer->tty = is_terminal(fd_stdout);
}

void writer_check(ordered_writer* writer)
{
    if (writer->out.error == 0)
        return;
    if (writer->out.error != EPIPE)
        report_error_code("stdout", writer->out.error);
    // Other threads may be searching still: end without running anything
    // that they could be using.
    std::_Exit(2);
}

void writer_close(ordered_writer* writer)
{
    // Flushing comes before the check so that a failure of the last write still ends with status
    // 2.
    out_flush(&writer->out);
    writer_check(writer);
    free_aligned(writer->out.buffer);
    writer->out.buffer = nullptr;
}

void writer_message(ordered_writer* writer, const char* text, size_t length)
{
    // Lines already buffered must go out first, or the message would overtake them.
    out_flush(&writer->out);
    writer_check(writer);
    write_all(fd_stderr, text, length);
}

std::string failure_text(const char* path, int err)
{
    std::string text = path;
    text += ": ";
    text += std::strerror(err);
    text += '\n';
    return text;
}

} // namespace search
