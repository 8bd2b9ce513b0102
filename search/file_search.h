// Searching one stream or one file, and reporting what matched on
// standard output.
#pragma once

#include "search/expression.h"
#include "support/platform.h"

#include <cstdint>

namespace search {

// The expression every stream is searched with; set by main.
extern search_expression* active_expression;

// Searches the stream line by line; returns the number of matching lines.
// label names the stream in the output.
int64_t search_stream(const char* label, int fd);
// The same for a stream known to be (or not to be) a regular file.
int64_t search_stream(const char* label, int fd, bool regular);

// Opens and searches the regular file; -1 when it cannot be opened
// (reported). A leading "./" (with the slashes after it) is dropped from the
// path. With follow_links false, a symbolic link is not opened.
int64_t search_file(const char* path, bool follow_links = true);

// Whether the file of this status is where standard output goes.
bool is_output_file(const file_status& status);
// "name: input file is also the output" on standard error.
void report_output_as_input(const char* label);
// The path as it is opened and shown: without a leading "./" and the
// slashes after it.
const char* shown_path(const char* path);

// Writes out what is buffered for standard output. A write error is
// reported once and ends the program with status 2; a closed pipe ends it
// quietly.
void flush_output();

// "path: <system text>" on standard error, after what standard output
// holds so far, for the error code err (or errno); and the search counts
// as not complete.
void report_failure(const char* path, int err);
void report_failure(const char* path);

// Whether something could not be searched: a name that does not exist, a
// file or directory that could not be opened or read, the output file.
bool search_incomplete();

} // namespace search
