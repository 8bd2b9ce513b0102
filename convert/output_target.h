// Where one input's conversion goes: standard output, a file under a
// directory, or a temporary beside the input that replaces it in one step.
#pragma once

#include "support/platform.h"

namespace convert {

struct output_target {
    int fd = -1;
    const char* path = nullptr;  // what messages name
    char* owned_path = nullptr;
    bool in_place = false;
    const char* replaced = nullptr;  // the file the temporary goes over
    char* resolved = nullptr;
};

// Opens the output for the input of that status, known as name. dir: null
// or "-" for standard output, "." in place (standard input then goes to
// standard output), else the directory the name as typed is written under.
// An output that would be the input itself is refused. False, and
// reported, on failure.
bool open_output(output_target* target, const char* dir, const file_status& input, const char* name,
                 bool is_stdin);

// Closes a file output and, in place, puts it over the input; false and
// reported on failure, which leaves the input as it was.
bool close_output(output_target* target, bool ok, const char* name);

void release_target(output_target* target);

} // namespace convert
