// rpsearch: prints the lines that satisfy a search expression, from
// standard input or from the files and directory trees named after it.

#include "search/expression.h"
#include "search/options.h"
#include "search/tree_walk.h"
#include "support/char_class.h"
#include "support/code_sets.h"
#include "support/dir_snapshot.h"
#include "support/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace search;

namespace {

// Ends the program with status 255, apart from the 0, 1 and 2 that main returns. The word is
// written by its own call, so its length is not bound by the 32 bytes of code, which hold the
// fixed text with any int.
[[noreturn]] void expression_failed(const expr_error& error)
{
    char code[32];
    std::snprintf(code, sizeof code, "bad expression %d:", error.code);
    size_t length = std::strlen(code);
    write_all(fd_stderr, code, length);
    write_all(fd_stderr, error.word, std::strlen(error.word));
    write_all(fd_stderr, "\n", 1);
    std::exit(255);
}

// Folds each word in place with fold_upper, the fold that scan_lines applies to the lines. The
// array must end with a tok_end entry, whose own word is not touched.
void fold_words(expr_token* tokens)
{
    for (expr_token* t = tokens; t->code != tok_end; ++t)
        for (char* p = t->word; *p != '\0'; ++p)
            *p = static_cast<char>(fold_upper(static_cast<unsigned char>(*p)));
}

} // namespace

int main(int argc, char** argv)
{
    // n counts entry 0, so the words kept are argv[1] to argv[n - 1]. Below 2 there is no
    // expression, and the help is shown with status 0.
    int n = scan_options(argc, argv);
    if (n < 2)
        usage_exit('h', 0);

    expr_token* tokens = compile_expression(n - 1, argv + 1);
    if (tokens == nullptr) {
        report_error_code(program_name, ENOMEM);
        return 2;
    }
    // Under -k the words are folded by characters, never a byte inside one.
    if ((search_flags & sf_ignore_case) != 0 && !by_characters)
        fold_words(tokens);
    expr_error error;
    if (!check_expression(tokens, &error))
        expression_failed(error);

    search_settings settings;
    settings.flags = search_flags;
    settings.depth_limit = depth_limit;
    settings.file_patterns = file_patterns;
    settings.skip_patterns = skip_patterns;
    settings.tokens = tokens;
    settings.threads = job_count > 0 ? static_cast<unsigned>(job_count) : default_threads();
    settings.chars.on = by_characters;
    settings.chars.file_code = file_code;
    settings.chars.terminal =
        terminal_code(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    settings.color = color_wanted(color, is_terminal(fd_stdout), std::getenv("TERM"),
                                  std::getenv("NO_COLOR"));
    settings.before = static_cast<uint32_t>(before_lines);
    settings.after = static_cast<uint32_t>(after_lines);

    // The words the expression did not take are names to search; with none left, standard input is
    // read. For one expression word and two files, n is 4 and taken is 1, so the names start at
    // argv[2].
    size_t taken = expression_taken(tokens);
    search_outcome outcome;
    if (taken == static_cast<size_t>(n - 1)) {
        outcome = search_input(settings);
    } else {
        dir_snapshot* snapshot =
            snapshot_build("", const_cast<const char**>(argv + 1 + taken), true);
        outcome = walk_snapshot(settings, snapshot, 0);
        snapshot_free(snapshot);
    }
    // settings.tokens points at this array, so it has to live until the search has returned.
    std::free(tokens);
    if (outcome.failure != 0) {
        // A reader that closed the pipe wants no more: no word about it.
        if (outcome.failure != EPIPE)
            report_error_code("stdout", outcome.failure);
        return 2;
    }
    // A match gives 0 even when the search was incomplete; without one, 2 tells an incomplete
    // search from a plain 1.
    if (outcome.matches != 0)
        return 0;
    return outcome.incomplete ? 2 : 1;
}
