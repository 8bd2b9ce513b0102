// Where a printed line's matches are marked: the runs that the words of
// the expression under no -NOT match, joined. No I/O: the printer writes
// the marks.
#pragma once

#include "search/expression.h"

#include <cstddef>
#include <vector>

namespace search {

// For each operand, whether it stands under no -NOT (an even number of
// them, counting those before the groups it is in).
std::vector<bool> positive_operands(const search_expression& expression);

// The union of the leftmost-longest runs of each positive operand's word in
// line[0, length) (without its line feed), as sorted runs apart from each
// other, in place of what runs held.
void marked_runs(const search_expression& expression, const std::vector<bool>& positive,
                 const char* line, size_t length, std::vector<text_span>* runs);

} // namespace search
