// An intrusive doubly linked list of names. A list is the pointer to its
// first node; the empty list is null. The first node's back link points at
// the last node (at itself when alone), so appending takes one step.
// The operations never allocate or free: whoever adds a node owns it.
#pragma once

#include <cstdint>

struct name_list {
    name_list* next;
    name_list* back;
    // The NUL-terminated name follows the two links in the same block.
};

inline char* node_name(name_list* node)
{
    return reinterpret_cast<char*>(node + 1);
}

inline const char* node_name(const name_list* node)
{
    return reinterpret_cast<const char*>(node + 1);
}

// Called with (node being inserted, node already in the list).
using name_compare = int (*)(const name_list* inserted, const name_list* present);

// Puts node before the first node for which compare gives 0 or more, or at
// the end when there is none. Returns the (possibly new) first node.
name_list* list_insert(name_list* list, name_list* node, name_compare compare);
