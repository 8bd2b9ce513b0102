// jtconv's command line: its option table, its conversion settings, and the
// scan that fills them.
#pragma once

#include "convert/code_convert.h"
#include "convert/stream_convert.h"
#include "support/kanji_code.h"
#include "support/options.h"

#include <cstdint>

namespace convert {

extern const char* const option_table[];

// Written while the options are read, only read afterwards; input_code is
// also set by the judgement of each stream and put back by main.
extern kanji_code output_code;  // kc_euc, kc_utf8, kc_jis, or the Shift-JIS form for the others
extern kanji_code input_code;   // kc_none: judge each stream from its first fill
extern uint16_t convert_flags;
extern int32_t line_width;      // 0 or less: lines are never broken
extern int32_t judge_size;      // fill size in bytes, at least 256
extern const char* output_dir;  // null or "-": standard output; ".": in place
extern const char* program_name;

// Sets the settings from the options and moves the other words in order to
// vector[1..]; returns the number of entries kept, entry 0 included. Help
// requests and option errors end the program here with status 1, an
// unknown code name with status 2.
int scan_options(int count, char** vector);

// The settings every stream is converted by, from the options.
stream_settings settings_of_options();

[[noreturn]] void usage_exit(int help_char, int status);

} // namespace convert
