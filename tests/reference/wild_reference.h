// The plain recursive wildcard matcher, written as directly as possible
// from the rules, for checking the fast matcher against. Exponential time
// on patterns with many stars: keep its inputs small.
#pragma once

#include <cstddef>

int wild_reference(const unsigned char* text, size_t length, const char* pattern);
