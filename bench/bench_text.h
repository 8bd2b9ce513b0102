// Deterministic sample texts for the microbenchmarks: C header lines for
// the search, Japanese text in Shift-JIS (CR LF) and EUC (LF) for the
// conversion. Built from a fixed seed, so every run sees the same bytes.
#pragma once

#include "support/kanji_code.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench_text {

// A small fixed generator (the standard engines' distributions differ
// between library versions).
struct rng {
    uint64_t state;
    explicit rng(uint64_t seed) : state(seed * 2654435761u + 1) {}
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// About `size` bytes of lines that look like C headers: declarations,
// macros, comments and blank lines, 0 to about 100 bytes each.
inline std::string header_lines(size_t size, uint64_t seed = 1)
{
    static const char* const types[] = {"int", "unsigned int", "long", "char", "const char *",
                                        "void", "size_t", "ssize_t", "struct stat *",
                                        "double", "uint32_t", "__off64_t"};
    static const char* const names[] = {"open", "read", "write", "close", "memcpy", "memmove",
                                        "strlen", "strerror_r", "getaddrinfo", "fstatat",
                                        "pthread_mutex_lock", "setlocale", "qsort", "mbstowcs",
                                        "__fd", "__buf", "__nbytes", "__flags", "__restrict",
                                        "axis_y", "box_key", "cx_entry", "bxy", "ErrorCode",
                                        "isascii", "malloc_trim", "ldiv_t"};
    static const char* const words[] = {"the", "of", "a", "is", "to", "and", "This", "function",
                                        "returns", "error", "value", "Copyright", "Free",
                                        "Software", "Foundation", "License", "buffer", "index"};
    rng r(seed);
    std::string out;
    out.reserve(size + 128);
    while (out.size() < size) {
        switch (r.below(10)) {
        case 0:
            out += "\n";
            break;
        case 1:
        case 2: {
            out += "/* ";
            for (uint32_t n = 3 + r.below(9); n > 0; --n) {
                out += words[r.below(sizeof words / sizeof *words)];
                out += ' ';
            }
            out += "*/\n";
            break;
        }
        case 3:
            out += "#define __";
            out += names[r.below(sizeof names / sizeof *names)];
            out += "_defined ";
            out += std::to_string(r.below(4096));
            out += "\n";
            break;
        default: {
            if (r.below(3) == 0)
                out += "static inline ";
            else if (r.below(2) == 0)
                out += "extern ";
            out += types[r.below(sizeof types / sizeof *types)];
            out += ' ';
            out += names[r.below(sizeof names / sizeof *names)];
            out += " (";
            for (uint32_t n = r.below(4); n > 0; --n) {
                out += types[r.below(sizeof types / sizeof *types)];
                out += ' ';
                out += names[r.below(sizeof names / sizeof *names)];
                if (n > 1)
                    out += ", ";
            }
            out += ") __THROW;\n";
        }
        }
    }
    return out;
}

// Start offset of every line of text, and text.size() at the end.
inline std::vector<size_t> line_starts(const std::string& text)
{
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && i + 1 < text.size())
            starts.push_back(i + 1);
    starts.push_back(text.size());
    return starts;
}

struct japanese {
    std::string sjis;  // CR LF line ends
    std::string euc;   // LF line ends
};

// About `size` bytes of Shift-JIS text, mostly JIS X 0208 kanji and kana
// (rows 4 and 5, and the level-1 kanji rows 16 to 47), with ASCII words
// and digits and some half-width katakana, lines of 20 to 120 bytes; and
// the same text in EUC.
inline japanese japanese_text(size_t size, uint64_t seed = 2)
{
    static const char* const ascii[] = {"data ", "file", " OK ", "2024", "ID", " http ", "123"};
    rng r(seed);
    japanese out;
    out.sjis.reserve(size + 256);
    out.euc.reserve(size + size / 8 + 256);
    while (out.sjis.size() < size) {
        size_t room = 18 + r.below(101);
        size_t used = 0;
        while (used + 2 <= room) {
            uint32_t kind = r.below(100);
            if (kind < 8 && used + 8 <= room) {
                const char* w = ascii[r.below(sizeof ascii / sizeof *ascii)];
                out.sjis += w;
                out.euc += w;
                used += std::char_traits<char>::length(w);
            } else if (kind < 11) {
                auto k = static_cast<char>(0xA6 + r.below(0xE0 - 0xA6));
                out.sjis += k;
                out.euc += static_cast<char>(0x8E);
                out.euc += k;
                used += 1;
            } else {
                uint16_t row = kind < 35 ? 4 : kind < 50 ? 5 : static_cast<uint16_t>(16 + r.below(32));
                uint16_t cell = static_cast<uint16_t>(1 + r.below(row == 4 ? 83 : row == 5 ? 86 : 94));
                uint16_t jis = static_cast<uint16_t>((row + 0x20) << 8 | (cell + 0x20));
                uint16_t s = jis_to_sjis(jis);
                out.sjis += static_cast<char>(s >> 8);
                out.sjis += static_cast<char>(s & 0xFF);
                out.euc += static_cast<char>((jis >> 8) | 0x80);
                out.euc += static_cast<char>((jis & 0xFF) | 0x80);
                used += 2;
            }
        }
        out.sjis += "\r\n";
        out.euc += "\n";
    }
    return out;
}

} // namespace bench_text
