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
    dir_snapshot* chain;  // only snapshot_free follows it
    uint8_t longest;      // length of the longest name, low 8 bits
    int64_t count;        // entries before the end entry
    char* base;           // the names are relative to it
    snapshot_entry* entries;  // sorted by name (unsigned bytes), then an all-zero entry
};

// Snapshot of names (ending in a null pointer) under base; sorts the
// caller's array in place, also when the allocation fails (null result).
// Each name's mode comes from the status of join_path(base, name),
// following symbolic links when follow_links is set.
dir_snapshot* snapshot_build(const char* base, const char** names, bool follow_links);

// Snapshot of the entries of the directory path, "." and ".." left out.
// Null when it cannot be listed, when it has no entries, or without
// memory. A directory that cannot be listed is reported on standard error,
// or, when error is given, not reported and its errno left in *error
// (which is 0 otherwise). With follow_links false a symbolic link gets the
// mode of the link itself (neither file nor directory).
dir_snapshot* snapshot_read_dir(const char* path, bool follow_links, int* error = nullptr);

// The same for the directory open as dir_fd, whose entries' status is
// asked relative to it; base becomes the snapshot's base. A failure is
// never reported: its errno is left in *error (0 otherwise).
dir_snapshot* snapshot_read_dir_at(int dir_fd, const char* base, bool follow_links, int* error);

// The same for a listing just opened, which stays open; the status of its
// entries is asked relative to listing_fd.
dir_snapshot* snapshot_read_listing(dir_listing* listing, const char* base, bool follow_links,
                                    int* error);

// Frees the snapshot and every snapshot chained behind it; null is fine.
void snapshot_free(dir_snapshot* snapshot);
