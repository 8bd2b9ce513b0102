// rpsearch's command line: its option table, its settings, and the scan
// that fills them.
#pragma once

#include "support/kanji_code.h"
#include "support/name_list.h"
#include "support/options.h"

#include <cstdint>

namespace search {

enum : uint16_t {
    sf_number = 0x01,
    sf_count = 0x02,
    sf_list_file = 0x04,
    sf_go_symlink = 0x08,
    sf_ignore_case = 0x10,
};

// -color: when matches are marked.
enum color_when : uint8_t { cw_auto, cw_always, cw_never };

extern const char* const option_table[];

// Written while the options are read, only read afterwards.
extern uint16_t search_flags;
extern int32_t depth_limit;       // 0: no limit
extern int32_t job_count;         // -j: search threads; 0: one per processor
extern bool by_characters;        // -k: words are matched by characters
extern kanji_code file_code;      // -k's code of the files; kc_none: each judged
extern int32_t after_lines;       // -A, -C: lines printed after each match
extern int32_t before_lines;      // -B, -C: and before it
extern color_when color;          // -m
extern name_list* file_patterns;  // -f: a file is searched only if its name matches one
extern name_list* skip_patterns;  // -s: a directory whose name matches one is not entered
extern const char* program_name;

// Sets the settings from the options and moves the other words (and the
// operator options -and, -or, -not) in order to vector[1..]; returns the
// number of entries kept, entry 0 included. Help requests and option errors
// end the program here.
int scan_options(int count, char** vector);

[[noreturn]] void usage_exit(int help_char, int status);

// Whether matches are marked: always, never, or for auto when standard
// output is a terminal, TERM is set, not empty and not "dumb", and NO_COLOR
// is unset or empty.
bool color_wanted(color_when when, bool terminal, const char* term, const char* no_color);

// Adds a -f or -s pattern to its list.
name_list* add_pattern(name_list* list, const char* text);

} // namespace search
