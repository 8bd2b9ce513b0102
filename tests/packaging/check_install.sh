#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: the
# programs run, the manual pages render without warnings and describe every
# option of the usage screens, the completion files load.
#
#   check_install.sh CMAKE BUILD_DIR [BINDIR MANDIR COMPLETIONDIR]
#
# The directories are relative to the prefix (default bin, share/man,
# share/bash-completion/completions).
set -u

cmake=${1:?usage: check_install.sh CMAKE BUILD_DIR [BINDIR MANDIR COMPLETIONDIR]}
build=${2:?usage: check_install.sh CMAKE BUILD_DIR [BINDIR MANDIR COMPLETIONDIR]}
bindir=${3:-bin}
mandir=${4:-share/man}
compdir=${5:-share/bash-completion/completions}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

failures=0
checks=0
check()
{
    local what=$1
    shift
    checks=$((checks + 1))
    if "$@"; then
        return 0
    fi
    failures=$((failures + 1))
    echo "FAIL: $what"
    return 1
}

if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cat "$prefix.log"
    rm -f "$prefix.log"
    echo "FAIL: cmake --install $build --prefix $prefix"
    exit 1
fi
rm -f "$prefix.log"

for file in "$bindir/rpsearch" "$bindir/jtconv"; do
    check "$file is an executable" test -x "$prefix/$file"
done
for file in "$mandir/man1/rpsearch.1" "$mandir/man1/jtconv.1" \
            "$compdir/rpsearch" "$compdir/jtconv"; do
    check "$file is installed" test -f "$prefix/$file"
done

# status WANT COMMAND...: the command exits with WANT.
status()
{
    local want=$1 got
    shift
    "$@" >/dev/null 2>&1 </dev/null
    got=$?
    [[ $got -eq $want ]] || { echo "  $* exited $got, not $want"; return 1; }
}

rp=$prefix/$bindir/rpsearch
jt=$prefix/$bindir/jtconv
check "rpsearch -? exits 0" status 0 "$rp" -?
check "rpsearch -x exits 2" status 2 "$rp" -x
check "jtconv -? exits 1" status 1 "$jt" -?

same()
{
    [[ $1 == "$2" ]] || { printf '  expected: %q\n  got:      %q\n' "$2" "$1"; return 1; }
}
check "rpsearch -? names the program" \
    same "$("$rp" -? 2>&1 | head -n 1)" "Usage: rpsearch [option] { <expr> } {file | directory}..."
check "rpsearch searches standard input" \
    same "$(printf 'foo bar\nbaz\n' | "$rp" -n foo -and bar)" "stdin:1: foo bar"
check "jtconv converts Shift-JIS to EUC" \
    same "$(printf '\x82\xa0\r\n' | "$jt" | od -An -tx1 | tr -s ' ')" " a4 a2 0a"

# Every option line of a usage screen, " -long <arg> description (-x)", has
# its entry in the page's option list, and the options proper (not the
# operators or the help) stand in its SYNOPSIS.
options_documented()
{
    local program=$1 page=$2 not_in_synopsis=$3
    local line long letter arg tag ok=0
    while IFS= read -r line; do
        [[ $line =~ ^\ -([a-z-]+)\ (\<[^\>]*\>)?.*\(-(.)\)$ ]] || continue
        long=${BASH_REMATCH[1]}
        arg=${BASH_REMATCH[2]}
        letter=${BASH_REMATCH[3]}
        case $letter in '!' | '?' | '@') tag="\\&$letter" ;; *) tag=$letter ;; esac
        if ! grep -Eq "^\.It Fl [^ ]+( Ar [^ ]+)? , Fl $long( Ar [^ ]+)?\$" "$page" ||
           ! grep -Fq ".It Fl $tag" "$page"; then
            echo "  $program: -$letter, -$long has no entry in $page"
            ok=1
        fi
        if [[ $not_in_synopsis != *"$letter"* ]]; then
            local synopsis
            synopsis=$(sed -n '/^\.Sh SYNOPSIS/,/^\.Sh /p' "$page")
            if [[ -n $arg ]]; then
                grep -Eq "^\.Op Fl $tag Ar [^ ]+\$" <<<"$synopsis"
            else
                grep -Fxq ".Op Fl $tag" <<<"$synopsis"
            fi || { echo "  $program: -$letter missing from the SYNOPSIS of $page"; ok=1; }
        fi
    done < <("$prefix/$bindir/$program" -? 2>&1)
    return $ok
}
check "rpsearch.1 covers the usage screen" \
    options_documented rpsearch "$prefix/$mandir/man1/rpsearch.1" 'ao!?'
check "jtconv.1 covers the usage screen" \
    options_documented jtconv "$prefix/$mandir/man1/jtconv.1" '?'

renders()
{
    local page=$1 out err
    if command -v groff >/dev/null; then
        err=$(groff -ww -z -mandoc "$page" 2>&1)
        [[ -z $err ]] || { echo "$err"; return 1; }
    fi
    if command -v man >/dev/null; then
        out=$(MANWIDTH=80 man -l "$page" 2>"$prefix/man.err")
        err=$(cat "$prefix/man.err")
        [[ -n $out && -z $err ]] || { echo "$err"; return 1; }
    fi
    return 0
}
for page in rpsearch jtconv; do
    check "man -l $page.1 renders without warnings" renders "$prefix/$mandir/man1/$page.1"
done

loads()
{
    local program=$1
    bash --norc --noprofile -c \
        'source "$1" && complete -p "$2"' check "$prefix/$compdir/$program" "$program" |
        grep -q -- "-F _$program $program\$"
}
for program in rpsearch jtconv; do
    check "completion of $program loads" loads "$program"
done

printf '%d passed, %d failed\n' $((checks - failures)) "$failures"
[[ $failures -eq 0 ]]
