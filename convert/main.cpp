// jtconv: not built yet.
#include "support/platform.h"

int main()
{
    static const char text[] = "jtconv: not built yet\n";
    write_all(fd_stderr, text, sizeof text - 1);
    return 2;
}
