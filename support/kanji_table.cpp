/*
 * Tells whether a code point is wide by binary search over sorted, disjoint, inclusive ranges.
 */
#include "support/kanji_table.h"

#include <algorithm>

bool ucs_is_wide(uint32_t u)
{
    const ucs_range* end = wide_ranges + wide_range_count;
    const ucs_range* r = std::partition_point(wide_ranges, end, [u](const ucs_range& range) {
        return range.last < u;
    });
    return r != end && r->first <= u;
}
