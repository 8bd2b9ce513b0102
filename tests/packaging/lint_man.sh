#!/usr/bin/env bash
# Lints manual pages with mandoc and groff, whichever are installed.
# Exits 77 (skipped) when neither is.
#
#   lint_man.sh PAGE...
set -u

if [[ $# -eq 0 ]]; then
    echo "usage: lint_man.sh PAGE..." >&2
    exit 2
fi

status=0
linted=0
for page in "$@"; do
    if command -v mandoc >/dev/null; then
        # Warnings and worse; style notes such as a cross reference to a page
        # that is not installed yet are not failures.
        out=$(mandoc -T lint -W warning "$page" 2>&1)
        if [[ -n $out ]]; then
            printf 'mandoc -T lint %s:\n%s\n' "$page" "$out"
            status=1
        fi
        linted=1
    fi
    if command -v groff >/dev/null; then
        out=$(groff -ww -z -mandoc "$page" 2>&1)
        if [[ -n $out ]]; then
            printf 'groff -ww -z -mandoc %s:\n%s\n' "$page" "$out"
            status=1
        fi
        linted=1
    fi
done

if [[ $linted -eq 0 ]]; then
    echo "neither mandoc nor groff is installed: skipped"
    exit 77
fi
[[ $status -eq 0 ]] && echo "manual pages lint clean: $*"
exit $status
