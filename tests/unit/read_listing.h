// A snapshot of a directory named by its path or open as a descriptor, as
// the walk makes one: opened, listed through its descriptor, closed.
#pragma once

#include "support/dir_snapshot.h"
#include "support/platform.h"

#include <cerrno>

inline dir_snapshot* read_listing_fd(int dir_fd, const char* base, bool follow_links,
                                     int* error)
{
    *error = 0;
    dir_listing* listing = listing_open_fd(dir_fd);
    if (listing == nullptr) {
        *error = errno;
        return nullptr;
    }
    dir_snapshot* snapshot = snapshot_read_listing(listing, base, follow_links, error);
    listing_close(listing);
    return snapshot;
}

inline dir_snapshot* read_listing(const char* path, bool follow_links, int* error = nullptr)
{
    int ignored = 0;
    int* err = error != nullptr ? error : &ignored;
    int fd = open_directory_at(fd_current_dir, path, true);
    if (fd < 0) {
        *err = errno;
        return nullptr;
    }
    dir_snapshot* snapshot = read_listing_fd(fd, path, follow_links, err);
    close_fd(fd);
    return snapshot;
}
