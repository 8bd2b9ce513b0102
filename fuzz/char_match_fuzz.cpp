// Words matched by characters against the plain reference: the first
// bytes choose the word's code, the text's code and folding, the next the
// word's length; the word's bytes follow (a zero byte ends it, as it ends a
// word), the rest is the text. The needle of each code is in every text
// the word is found in, the spans are the reference's, and a line written
// in another code stays within its bound.

#include "fuzz/fuzz_bytes.h"
#include "support/char_class.h"
#include "support/char_match.h"
#include "tests/reference/char_reference.h"

#include <string>
#include <vector>

namespace {

constexpr kanji_code word_codes[] = {kc_sjis, kc_euc, kc_utf8, kc_none};
constexpr kanji_code text_codes[] = {kc_sjis, kc_euc, kc_utf8, kc_jis, kc_none};

// The reference tries every place of every star: kept small.
bool reference_affordable(const char_word& word, size_t length)
{
    double cost = static_cast<double>(word.elements.size() + 1) * static_cast<double>(length + 1);
    for (const char_element& e : word.elements)
        if (e.kind == ce_star)
            cost *= static_cast<double>(length + 1);
    return cost <= 1e6;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    byte_reader in{data, size};
    uint8_t choice = take_byte(&in);
    kanji_code word_code = word_codes[choice % 4];
    kanji_code text_code = text_codes[choice / 4 % 5];
    bool fold = (choice & 0x80) != 0;
    std::string word_bytes = take_bytes(&in, take_byte(&in) % 32);
    std::string text = take_rest(&in);
    if (text.size() > 256)
        text.resize(256);

    char_word word;
    compile_char_word(word_bytes.c_str(), word_code, fold, &word);
    auto bytes = reinterpret_cast<const unsigned char*>(text.data());
    bool found = char_word_found(word, text_code, bytes, text.size());
    std::vector<text_span> spans;
    char_word_spans(word, text_code, bytes, text.size(), &spans);
    FUZZ_CHECK(spans.empty() || found);
    if (reference_affordable(word, text.size())) {
        FUZZ_CHECK(found == char_reference_found(word, text_code, text));
        std::vector<std::pair<size_t, size_t>> want = char_reference_spans(word, text_code, text);
        FUZZ_CHECK(want.size() == spans.size());
        for (size_t i = 0; i < spans.size() && i < want.size(); ++i)
            FUZZ_CHECK(spans[i].begin == want[i].first && spans[i].end == want[i].second);
    }
    if (found && text_code != kc_none) {
        char_needle needle = char_word_needle(word, text_code);
        FUZZ_CHECK(!needle.never && holds_needle(text, needle));
    }
    if (text_code != kc_none) {
        std::string out(text.size() * most_recoded_per_byte + 1, '\0');
        for (kanji_code to : {kc_sjis, kc_euc, kc_utf8}) {
            size_t marked = 0;
            size_t n = recode_line(reader_of(text_code), to, bytes, text.size(),
                                   reinterpret_cast<unsigned char*>(out.data()), &marked);
            FUZZ_CHECK(n <= text.size() * most_recoded_per_byte);
            FUZZ_CHECK(to != kc_utf8 || marked == 0);  // UTF-8 has a place for every character
        }
    }
    return 0;
}
