// The fast wildcard matchers against the plain recursive one: the first
// byte gives the pattern's length, the pattern's bytes follow (a zero byte
// ends it early, as it ends a word), the rest is the text.

#include "fuzz/fuzz_bytes.h"
#include "support/wild_match.h"
#include "tests/reference/wild_reference.h"

#include <string>

namespace {

// Star runs outside sets, counted loosely: more is only more caution.
int star_runs(const std::string& pattern)
{
    int runs = 0;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == '*' && (i == 0 || pattern[i - 1] != '*'))
            ++runs;
    return runs;
}

// The recursive matcher tries every place for every star: about
// (length + 1) ^ stars steps. It is asked only where that stays small.
bool reference_affordable(const std::string& pattern, size_t length)
{
    double cost = static_cast<double>(pattern.size() + 1);
    for (int i = star_runs(pattern); i > 0; --i)
        cost *= static_cast<double>(length + 1);
    return cost <= 4e6;
}

void check(const std::string& pattern, const std::string& text)
{
    const char* p = pattern.c_str();
    bool fast = wild_match(text.data(), text.size(), p) == 0;
    wild_compiled compiled;
    wild_compile(p, &compiled);
    bool compiled_result = wild_match_compiled(text.data(), text.size(), compiled) == 0;
    FUZZ_CHECK(fast == compiled_result);
    std::string word(p);  // up to the first zero byte, as the matchers see it
    if (reference_affordable(word, text.size())) {
        bool reference =
            wild_reference(reinterpret_cast<const unsigned char*>(text.data()), text.size(), p) == 0;
        FUZZ_CHECK(fast == reference);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    byte_reader in{data, size};
    std::string pattern = take_bytes(&in, take_byte(&in));
    std::string text = take_rest(&in);
    check(pattern, text);
    // As the search expression uses a word: anywhere in the line.
    check("*" + std::string(pattern.c_str()) + "*", text);
    return 0;
}
