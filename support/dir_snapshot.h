// A sorted, self-contained listing of names that lie in one directory (the
// base), each with the file mode its status query gave when the snapshot
// was taken. One block of memory: header, entries, then the text of the
// base and of every name. Its owner walks and frees it without touching the
// file system again.
#pragma once

#include "support/platform.h"

#include <cstddef>
#include <cstdint>

struct snapshot_entry {
    int32_t mode;  // type and permission bits (see platform.h); 0 when the query failed
    char* name;    // null in the end entry
};

struct dir_snapshot {
    int64_t count;        // entries before the end entry
    char* base;           // the names are relative to it
    snapshot_entry* entries;  // sorted by name (unsigned bytes), then an all-zero entry
};

// Snapshot of names (ending in a null pointer) under base; sorts the
// caller's array in place, also when the allocation fails (null result).
// Each name's mode comes from the status of join_path(base, name),
// following symbolic links when follow_links is set.
dir_snapshot* snapshot_build(const char* base, const char** names, bool follow_links);

// Snapshot of the entries of a listing just opened, which stays open, "."
// and ".." left out; base becomes the snapshot's base, and the status of
// its entries is asked relative to listing_fd. Null when it has no entries
// or without memory. A failure to list is never reported: its errno is left
// in *error (0 otherwise). With follow_links false a symbolic link gets the
// mode of the link itself (neither file nor directory).
dir_snapshot* snapshot_read_listing(dir_listing* listing, const char* base, bool follow_links,
                                    int* error);

// Frees the snapshot; null is fine.
void snapshot_free(dir_snapshot* snapshot);
