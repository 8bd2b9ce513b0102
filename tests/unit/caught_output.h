// Standard output and standard error of a call, caught in temporary files,
// for the tests that run a whole search.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

struct caught_output {
    std::string out;
    std::string err;
};

inline std::string read_from_start(int fd)
{
    std::string text;
    char chunk[65536];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    return text;
}

// Runs call with standard output and standard error caught, and standard
// input from input when it is not -1.
inline caught_output catch_output(int input, const std::function<void()>& call)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int saved[3] = {dup(0), dup(1), dup(2)};
    if (input >= 0)
        dup2(input, 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    call();
    for (int fd = 0; fd < 3; ++fd) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    caught_output caught{read_from_start(fileno(out)), read_from_start(fileno(err))};
    std::fclose(out);
    std::fclose(err);
    return caught;
}
