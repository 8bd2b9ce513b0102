// Walking what a snapshot names: its regular files first, in name order,
// then each subdirectory's whole subtree in name order.
#pragma once

#include "support/dir_snapshot.h"
#include "support/name_list.h"

#include <cstdint>

namespace search {

// Number of matching lines in everything the snapshot leads to. depth is 0
// for the snapshot of the command-line names.
int64_t walk_snapshot(const dir_snapshot* snapshot, int64_t depth);

// 255 when some pattern of the list matches name, else 0.
int match_any(const name_list* patterns, const char* name);

} // namespace search
