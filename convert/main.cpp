// jtconv: converts Japanese text between Shift-JIS and EUC, from standard
// input or the named files, to standard output, into a directory, or back
// over each file.

#include "convert/options.h"
#include "convert/stream_convert.h"
#include "support/platform.h"

using namespace convert;

int main(int argc, char** argv)
{
    int n = scan_options(argc, argv);
    bool failed = false;
    if (n < 2) {
        failed = convert_stream(fd_stdin, "stdin", true) != 0;
    } else {
        for (int i = 1; i < n; ++i) {
            kanji_code saved = input_code;
            int fd = open_read(argv[i]);
            if (fd < 0) {
                report_error(argv[i]);
                failed = true;
                continue;
            }
            set_blocking(fd);
            int result = convert_stream(fd, argv[i], false);
            close_fd(fd);
            input_code = saved;
            if (result != 0)
                failed = true;
            if (result == -2)
                break;
        }
    }
    return failed ? 2 : 0;
}
