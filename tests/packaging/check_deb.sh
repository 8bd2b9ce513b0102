#!/usr/bin/env bash
# Builds the Debian package of a configured and built tree and checks it.
#
#   check_deb.sh BUILD_DIR [--keep]
#
# As root (CI runs on a throwaway machine), the package is installed into the
# system with dpkg -i, checked there and, unless --keep is given, removed
# again. Otherwise it is only inspected with dpkg-deb and unpacked into a
# scratch directory, where the programs are run; RP_DEB_NO_INSTALL=1 asks for
# that as root too.
set -u

build=${1:?usage: check_deb.sh BUILD_DIR [--keep]}
keep=${2:-}
build=$(cd "$build" && pwd) || exit 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
checks=0
check()
{
    local what=$1
    shift
    checks=$((checks + 1))
    if "$@"; then
        echo "ok: $what"
        return 0
    fi
    failures=$((failures + 1))
    echo "FAIL: $what"
    return 1
}

for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install dpkg-dev cmake)"; exit 2; }
done

rm -f "$build"/rpsearch-jtconv_*.deb
if ! (cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack -G DEB in $build"
    exit 1
fi
deb=$(ls "$build"/rpsearch-jtconv_*.deb 2>/dev/null | head -n 1)
[[ -n $deb ]] || { cat "$scratch/cpack.log"; echo "FAIL: no package was made"; exit 1; }
echo "package: $deb"

dpkg-deb -I "$deb" >"$scratch/info" || exit 1
dpkg-deb -c "$deb" >"$scratch/contents" || exit 1
cat "$scratch/info"
cat "$scratch/contents"

field()
{
    dpkg-deb -f "$deb" "$1"
}
matches()
{
    [[ $1 =~ $2 ]] || { echo "  '$1' does not match /$2/"; return 1; }
}
check "Package is rpsearch-jtconv" matches "$(field Package)" '^rpsearch-jtconv$'
check "Version is 1.0.2" matches "$(field Version)" '^1\.0\.2$'
check "Section is utils" matches "$(field Section)" '^utils$'
check "Maintainer is set" matches "$(field Maintainer)" '.+<.+>'
check "Description is set" matches "$(field Description)" 'rpsearch.*jtconv'
# Computed by dpkg-shlibdeps from the programs, so it names the C library.
check "Depends is computed (libc6)" matches "$(field Depends)" 'libc6 \(>= [0-9.]+\)'

listed()
{
    grep -Eq " \./$1\$" "$scratch/contents" || { echo "  $1 is not in the package"; return 1; }
}
files=(usr/bin/rpsearch usr/bin/jtconv
       usr/share/man/man1/rpsearch.1 usr/share/man/man1/jtconv.1
       usr/share/bash-completion/completions/rpsearch
       usr/share/bash-completion/completions/jtconv)
for file in "${files[@]}"; do
    check "package holds /$file" listed "$file"
done

installed=no
if [[ $(id -u) -eq 0 && -z ${RP_DEB_NO_INSTALL:-} ]] && command -v dpkg >/dev/null; then
    if check "dpkg -i installs the package" dpkg -i "$deb"; then
        installed=yes
        root=
        check "dpkg -s reports it installed" \
            matches "$(dpkg-query -W -f '${Status}' rpsearch-jtconv)" 'install ok installed'
    fi
else
    echo "not installing: unpacking into a scratch directory instead"
    dpkg-deb -x "$deb" "$scratch/root"
    root=$scratch/root
fi

if [[ $installed == yes || -n ${root:-} ]]; then
    for file in "${files[@]}"; do
        check "/$file is present" test -f "$root/$file"
    done

    rp=$root/usr/bin/rpsearch
    jt=$root/usr/bin/jtconv
    runs()
    {
        local want=$1 got
        shift
        "$@" >/dev/null 2>&1 </dev/null
        got=$?
        [[ $got -eq $want ]] || { echo "  $* exited $got, not $want"; return 1; }
    }
    check "rpsearch -? exits 0" runs 0 "$rp" -?
    check "jtconv -? exits 1" runs 1 "$jt" -?
    check "rpsearch finds a line" \
        matches "$(printf 'foo bar\nbaz\n' | "$rp" -n foo -and bar)" '^stdin:1: foo bar$'
    check "jtconv converts Shift-JIS to EUC" \
        matches "$(printf '\x82\xa0\r\n' | "$jt" | od -An -tx1 | tr -s ' ')" '^ a4 a2 0a$'

    renders()
    {
        local page=$1 out
        out=$(MANWIDTH=80 man -l "$page" 2>"$scratch/man.err") || return 1
        [[ -s $scratch/man.err ]] && { cat "$scratch/man.err"; return 1; }
        [[ $out == *NAME* && $out == *SYNOPSIS* ]] || { echo "  man -l $page printed no page"; return 1; }
        if command -v groff >/dev/null; then
            out=$(groff -ww -z -mandoc "$page" 2>&1)
            [[ -z $out ]] || { echo "$out"; return 1; }
        fi
    }
    if command -v man >/dev/null; then
        for page in rpsearch jtconv; do
            check "man -l renders $page.1 without warnings" renders "$root/usr/share/man/man1/$page.1"
        done
        if [[ $installed == yes ]]; then
            for page in rpsearch jtconv; do
                check "man finds $page" matches "$(man -w "$page" 2>&1)" "/usr/share/man/man1/$page\\.1"
            done
        fi
    else
        echo "man is not installed: pages not rendered"
    fi

    completes()
    {
        local program=$1 want=$2 dir=$root/usr/share/bash-completion/completions
        shift 2
        local mode=direct got
        # Installed, the file must be found by bash-completion's on-demand
        # loader, by the command's name.
        [[ $installed == yes && -r /usr/share/bash-completion/bash_completion ]] && mode=loader
        got=$(bash --norc --noprofile -c '
            mode=$1 dir=$2 program=$3
            shift 3
            if [[ $mode == loader ]]; then
                source /usr/share/bash-completion/bash_completion
                _completion_loader "$program"
            else
                source "$dir/$program"
            fi
            COMP_WORDS=("$program" "$@")
            COMP_CWORD=$#
            "$(complete -p "$program" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")"
            printf "%s " "${COMPREPLY[@]}"
        ' check "$mode" "$dir" "$program" "$@")
        [[ $got == "$want" ]] || { echo "  completing $program $* ($mode): '$got', not '$want'"; return 1; }
    }
    check "jtconv -o completes to the code names" completes jtconv "euc sjis utf8 utf-8 jis iso-2022-jp none " -o ""
    check "rpsearch -k completes to the code names" completes rpsearch "auto euc sjis utf8 utf-8 jis iso-2022-jp " -k ""
    check "rpsearch completes its long options" completes rpsearch "-go-symlink " -go
fi

if [[ $installed == yes && $keep != --keep ]]; then
    check "dpkg -r removes the package" dpkg -r rpsearch-jtconv
    check "the programs are gone" test ! -e /usr/bin/rpsearch -a ! -e /usr/bin/jtconv
fi

printf '%d passed, %d failed\n' $((checks - failures)) "$failures"
[[ $failures -eq 0 ]]
