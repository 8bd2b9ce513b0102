// Words matched by characters the plain way, for checking char_match.h
// against: the text decoded into units first, every start and every place
// of every star tried by recursion. Exponential in the stars: for small
// words and texts only.
#pragma once

#include "support/char_match.h"

#include <string>
#include <utility>
#include <vector>

// Whether some run of the text's units matches the word.
bool char_reference_found(const char_word& word, kanji_code code, const std::string& text);

// Whether text holds the needle's bytes, folded as the needle says.
bool holds_needle(const std::string& text, const char_needle& needle);

// The leftmost-longest runs, apart, empty ones left out: at each unit
// boundary the longest run that the whole word matches, else the next
// boundary. Byte offsets; escape sequences between units are in no run
// but one they stand inside.
std::vector<std::pair<size_t, size_t>> char_reference_spans(const char_word& word, kanji_code code,
                                                            const std::string& text);
