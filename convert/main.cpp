// jtconv: converts Japanese text between Shift-JIS, EUC, UTF-8 and
// ISO-2022-JP, from standard input or the named files, to standard output,
// into a directory, or back over each file; or, with -g, tells what each
// input is.

#include "convert/guess.h"
#include "convert/options.h"
#include "convert/stream_convert.h"
#include "support/platform.h"

using namespace convert;

namespace {

int take_stream(const stream_settings& settings, int fd, const char* name, bool is_stdin)
{
    if ((settings.conversion.flags & cf_guess) != 0)
        return guess_stream(settings, fd, name);
    return convert_stream(settings, fd, name, is_stdin);
}

} // namespace

int main(int argc, char** argv)
{
    int n = scan_options(argc, argv);
    const stream_settings settings = settings_of_options();
    bool failed = false;
    if (n < 2) {
        failed = take_stream(settings, fd_stdin, "stdin", true) != 0;
    } else {
        for (int i = 1; i < n; ++i) {
            // "-" is standard input, as in other filters.
            bool is_stdin = argv[i][0] == '-' && argv[i][1] == '\0';
            int fd = is_stdin ? fd_stdin : open_stream(argv[i]);
            if (fd < 0) {
                report_error(argv[i]);
                failed = true;
                continue;
            }
            int result = take_stream(settings, fd, is_stdin ? "stdin" : argv[i], is_stdin);
            if (!is_stdin)
                close_fd(fd);
            if (result != 0)
                failed = true;
            if (result == -2)
                break;
        }
    }
    return failed ? 2 : 0;
}
