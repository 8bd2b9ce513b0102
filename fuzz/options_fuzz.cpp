// Argument vectors for both option tables, numbers and usage screens.
//
// Input: a byte for print_usage's help character, then words cut at zero
// bytes. Every word goes through parse_option for both tables (with the
// next word as its candidate argument, a null after the last one) and
// through parse_number; the first word is also the program path of a usage
// screen, which is captured and checked.

#include "convert/options.h"
#include "fuzz/fuzz_bytes.h"
#include "search/options.h"
#include "support/options.h"

#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int saved_stderr = -1;
int usage_file = -1;

const char* entry_for(option_table table, int letter)
{
    for (option_table slot = table + 2; *slot != nullptr; ++slot)
        if (static_cast<unsigned char>((*slot)[0]) == static_cast<unsigned char>(letter))
            return *slot;
    return nullptr;
}

void check_parse(option_table table, char* const* position)
{
    option_result result{-1, -1, nullptr};
    int r = parse_option(table, position, &result);
    FUZZ_CHECK(result.used == 0 || result.used == 1);
    // A lone "-" names standard input: no option.
    if (position[0][0] != '-' || position[0][1] == '\0') {
        FUZZ_CHECK(r == 0 && result.used == 0);
        return;
    }
    FUZZ_CHECK(r != 0);
    if (r == option_end) {
        FUZZ_CHECK(std::strcmp(position[0], "--") == 0 && result.used == 0);
        return;
    }
    if (r == option_error) {
        FUZZ_CHECK(result.used == 0);
        FUZZ_CHECK(std::strcmp(result.word, "'%s' unknown option\n") == 0 ||
                   (std::strcmp(result.word, "No argument '%s'.\n") == 0 && position[1] == nullptr));
        return;
    }
    if (r == '?') {
        FUZZ_CHECK(result.used == 0);
        return;
    }
    const char* entry = entry_for(table, r);
    FUZZ_CHECK(entry != nullptr);
    if (entry[1] == ' ') {
        FUZZ_CHECK(result.used == 0);
        return;
    }
    FUZZ_CHECK(result.used == 1 && position[1] != nullptr);
    switch (entry[1]) {
    case '#':
        FUZZ_CHECK(result.value == parse_number(position[1]));
        break;
    case '?':
        FUZZ_CHECK(result.value == static_cast<signed char>(position[1][0]));
        break;
    default:
        FUZZ_CHECK(result.word == position[1]);
        break;
    }
}

void check_number(const std::string& word)
{
    int32_t value = parse_number(word.c_str());
    // A sign negates, in wrapping arithmetic.
    if (!word.empty() && word[0] != '-' && word[0] != '+') {
        auto negated = static_cast<uint32_t>(parse_number(("-" + word).c_str()));
        FUZZ_CHECK(negated == 0u - static_cast<uint32_t>(value));
        FUZZ_CHECK(parse_number(("+" + word).c_str()) == value);
    }
    // Plain decimal digits are their value modulo 2^32, and a K suffix
    // multiplies by 1024.
    if (!word.empty() && word[0] != '0' && word.find_first_not_of("0123456789") == std::string::npos) {
        uint32_t expected = 0;
        for (char c : word)
            expected = expected * 10 + static_cast<uint32_t>(c - '0');
        FUZZ_CHECK(static_cast<uint32_t>(value) == expected);
        FUZZ_CHECK(static_cast<uint32_t>(parse_number((word + "k").c_str())) == expected * 1024u);
    }
}

std::string captured_usage(int help_char, option_table table, const char* path)
{
    ftruncate(usage_file, 0);
    lseek(usage_file, 0, SEEK_SET);
    dup2(usage_file, 2);
    print_usage(help_char, table, path);
    dup2(saved_stderr, 2);
    std::string out(static_cast<size_t>(lseek(usage_file, 0, SEEK_CUR)), '\0');
    pread(usage_file, out.data(), out.size(), 0);
    return out;
}

void check_usage(int help_char, option_table table, const char* path)
{
    std::string out = captured_usage(help_char, table, path);
    const char* slash = std::strrchr(path, '/');
    std::string name = slash != nullptr ? slash + 1 : path;
    std::string version = name + ": version " + table[0] + "\n";
    const bool with_version = help_char == '-' || help_char == '^' || help_char == 0;
    FUZZ_CHECK((out.compare(0, version.size(), version) == 0) == with_version);
    if (help_char == '^') {
        FUZZ_CHECK(out == version);
        return;
    }
    std::string usage = out.substr(with_version ? version.size() : 0);
    std::string first(table[1]);
    size_t mark = first.find("%s");
    first.replace(mark, 2, name);
    FUZZ_CHECK(usage.compare(0, first.size(), first) == 0);
    // One line per option after the usage text.
    size_t options = 0;
    for (option_table slot = table + 2; *slot != nullptr; ++slot)
        ++options;
    size_t lines = 0;
    for (size_t i = first.size(); i < usage.size(); ++i)
        lines += usage[i] == '\n';
    FUZZ_CHECK(lines == options);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Usage screens go to standard error; sanitizer reports must not.
    saved_stderr = dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(saved_stderr)));
    usage_file = memfd_create("usage", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    byte_reader in{data, size};
    const int help_char = take_byte(&in);
    std::string rest = take_rest(&in);

    // Each word in a block of its own size, as the sanitizer should see them.
    std::vector<char*> words;
    for (size_t at = 0; at <= rest.size();) {
        size_t end = rest.find('\0', at);
        if (end == std::string::npos)
            end = rest.size();
        words.push_back(strndup(rest.data() + at, end - at));
        at = end + 1;
    }
    words.push_back(nullptr);

    for (size_t i = 0; words[i] != nullptr; ++i) {
        check_parse(search::option_table, &words[i]);
        check_parse(convert::option_table, &words[i]);
        check_number(words[i]);
    }
    check_usage(help_char, search::option_table, words[0]);
    check_usage(help_char, convert::option_table, words[0]);

    for (char* w : words)
        std::free(w);
    return 0;
}
