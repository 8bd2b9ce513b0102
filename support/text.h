// Small helpers on NUL-terminated byte strings. Helpers that write return
// the position of the terminator they wrote, so that callers can chain them.
#pragma once

#include <cstddef>

// 0 when a and b are equal ignoring letter case (fold_upper), else 1.
// An equality test, not an order.
int compare_nocase(const char* a, const char* b);

// Index of the first c in s, or -1. For c == NUL: the length of s.
int char_index(const char* s, char c);

// Position just after the first c in s, or of the terminator when s has none.
const char* skip_past(const char* s, char c);

// Copies source with its terminator; returns the terminator's position in dst.
char* copy_to_end(char* dst, const char* source);

// dst = dir '/' name with one '/' between them. Leading slashes of name are
// dropped after a non-empty dir; after an empty dir the name stays as given,
// so an absolute name stays absolute. Only '/' counts as a separator.
// dst needs strlen(dir) + strlen(name) + 2 bytes.
char* join_path(char* dst, const char* dir, const char* name);

// Sorts the first count pointers ascending by their strings, compared byte by
// byte as unsigned values (a prefix sorts before its extensions). Only the
// pointers move. Equal strings may end up in either order.
void sort_names(const char** names, size_t count);
