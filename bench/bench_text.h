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

// Length in Shift-JIS bytes of a non-empty line of prose: 64 equally likely
// ranges between these quantiles of a log-normal cut at 2700, which with
// one line in ten empty gives a median of 58, a mean of about 160 and one
// line in ten over 400 bytes.
inline size_t prose_line_length(rng& r)
{
    static const uint16_t quantiles[65] = {
        1,   3,   5,   6,   8,   9,   11,  12,  14,  15,  17,  18,  20,  22,  23,  25,  27,
        29,  31,  33,  35,  37,  40,  42,  45,  48,  50,  53,  57,  60,  63,  67,  71,  75,
        79,  84,  89,  94,  99,  105, 112, 118, 126, 134, 142, 152, 162, 173, 185, 199, 214,
        231, 250, 272, 297, 327, 362, 404, 456, 523, 612, 738, 938, 1322, 2700};
    uint32_t bucket = r.below(64);
    uint32_t low = quantiles[bucket], high = quantiles[bucket + 1];
    return low + (high - low) * r.below(1024) / 1024;
}

// About `size` bytes of Shift-JIS text shaped like Japanese prose, and the
// same text in EUC. By characters about 56 % hiragana, 25 % kanji (level 1,
// one in twenty of level 2), 13 % full-width punctuation, 2 % katakana, 2 %
// ASCII letters and digits and 2 % full-width ones, in runs as words come;
// lines as prose_line_length gives them, one in ten empty. Only defined
// JIS X 0208 characters, whose Shift-JIS and EUC forms the row-cell
// arithmetic links.
inline japanese japanese_text(size_t size, uint64_t seed = 2)
{
    static const char alnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Ideographic space, comma, period, middle dot, corner brackets,
    // parentheses; the comma and the period most often.
    static const uint16_t punctuation[] = {0x2122, 0x2122, 0x2122, 0x2122, 0x2123, 0x2123,
                                           0x2123, 0x2121, 0x2126, 0x2156, 0x2157, 0x214A,
                                           0x214B};
    rng r(seed);
    auto row_cell = [&r](uint32_t row, uint32_t first, uint32_t cells) {
        return static_cast<uint16_t>((row + 0x20) << 8 | (0x20 + first + r.below(cells)));
    };
    auto character = [&](uint32_t kind) -> uint16_t {
        if (kind < 403)
            return row_cell(4, 1, 83);
        if (kind < 673)  // full rows only: 16-46 of level 1, 48-83 of level 2
            return r.below(20) != 0 ? row_cell(16 + r.below(31), 1, 94)
                                    : row_cell(48 + r.below(36), 1, 94);
        if (kind < 953)
            return punctuation[r.below(sizeof punctuation / sizeof *punctuation)];
        if (kind < 964)
            return row_cell(5, 1, 86);
        return r.below(2) ? row_cell(3, 16, 10) : row_cell(3, 33, 26);  // ０-９, Ａ-Ｚ
    };
    japanese out;
    out.sjis.reserve(size + 4096);
    out.euc.reserve(size + 4096);
    while (out.sjis.size() < size) {
        size_t room = r.below(10) == 0 ? 0 : prose_line_length(r);
        size_t used = 0;
        while (used + 2 <= room) {
            // A run of one class; its odds are the class's share over its
            // mean run length.
            uint32_t kind = r.below(1000);
            uint32_t n = kind < 403 ? 1 + r.below(5)
                         : kind < 673 ? 1 + r.below(3)
                         : kind < 953 ? 1
                         : kind < 964 ? 1 + r.below(7)
                         : kind < 978 ? 1 + r.below(5)
                                      : 1 + r.below(3);
            for (; n > 0 && used + 2 <= room; --n) {
                if (kind >= 964 && kind < 978) {
                    char c = alnum[r.below(sizeof alnum - 1)];
                    out.sjis += c;
                    out.euc += c;
                    used += 1;
                    continue;
                }
                uint16_t jis = character(kind);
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
