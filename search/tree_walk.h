// A search run: what a snapshot names, or standard input, searched by one
// or more worker threads with the output in the order of a walk by one.
//
// The order: the regular files of a directory first, in name order, then
// each subdirectory's whole subtree in name order. Directories are opened
// through their parent's descriptor, so that no depth is too deep.
#pragma once

#include "search/expression.h"
#include "search/file_search.h"
#include "support/dir_snapshot.h"
#include "support/name_list.h"

#include <cstdint>

namespace search {

struct search_settings {
    uint16_t flags = 0;
    int32_t depth_limit = 0;  // 0: no limit
    const name_list* file_patterns = nullptr;
    const name_list* skip_patterns = nullptr;
    const expr_token* tokens = nullptr;  // checked; folded under sf_ignore_case
    unsigned threads = 1;
    char_search chars;  // -k
    bool color = false;       // matches marked in color
    uint32_t before = 0;      // lines printed before each match
    uint32_t after = 0;       // and after it
    // With more than one thread, a regular file of at least two pieces of
    // this size is searched a piece at a time on several threads.
    int64_t piece_size = 256 << 10;
    // The least a read asks for; 0: the reader's default. Tests make it small.
    size_t read_size = 0;
};

struct search_outcome {
    int64_t matches;
    bool incomplete;  // something could not be searched (reported, but for failure)
    int failure = 0;  // standard output failed with this error: the run stopped
};

// Everything the snapshot leads to; depth is 0 for the command-line names.
search_outcome walk_snapshot(const search_settings& settings, const dir_snapshot* snapshot,
                             int64_t depth);

// Standard input, shown as "stdin".
search_outcome search_input(const search_settings& settings);

// Whether some pattern of the list matches name.
bool match_any(const name_list* patterns, const char* name);

// One thread per processor this process may run on, at most 8: every
// open and close of a file takes the kernel's lock on the table of open
// files, and more threads than that wait there longer than they gain.
unsigned default_threads();

} // namespace search
