// Taking a fuzzer's input apart: leading bytes choose the settings, the
// rest is data. Running out of input gives zeros, never a read past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct byte_reader {
    const uint8_t* data;
    size_t size;
};

inline uint8_t take_byte(byte_reader* in)
{
    if (in->size == 0)
        return 0;
    --in->size;
    return *in->data++;
}

// Up to n bytes; fewer when the input ends first.
inline std::string take_bytes(byte_reader* in, size_t n)
{
    if (n > in->size)
        n = in->size;
    std::string out(reinterpret_cast<const char*>(in->data), n);
    in->data += n;
    in->size -= n;
    return out;
}

inline std::string take_rest(byte_reader* in)
{
    return take_bytes(in, in->size);
}

[[noreturn]] inline void fuzz_failed(const char* file, int line, const char* condition)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    __builtin_trap();
}

// Checks a property of the code under test; a failure is a crash that the
// fuzzer keeps as a finding.
#define FUZZ_CHECK(condition)                                \
    do {                                                     \
        if (!(condition))                                    \
            fuzz_failed(__FILE__, __LINE__, #condition);     \
    } while (false)
