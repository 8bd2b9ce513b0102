#!/usr/bin/env bash
# Checks the bash completion of rpsearch and jtconv by calling the completion
# functions the way bash does, with and without the bash-completion helpers.
#
#   check_completion.sh COMPLETION_DIR [JTCONV [RPSEARCH]]
#
# With the programs, the code names that jtconv's -o and rpsearch's -k
# complete to are checked against them: each is a name the program takes,
# and each code its usage line lists is among them.
set -u

dir=${1:?usage: check_completion.sh COMPLETION_DIR [JTCONV [RPSEARCH]]}
jtconv=${2:-}
rpsearch=${3:-}
dir=$(cd "$dir" && pwd) || exit 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/subdir" "$scratch/other"
touch "$scratch/file.txt" "$scratch/sub.txt" "$scratch/-a"

failures=0
checks=0

# expect HELPERS COMMAND EXPECTED WORD...: completes the last WORD.
# EXPECTED is the sorted replies joined by blanks.
expect()
{
    local helpers=$1 command=$2 expected=$3
    shift 3
    local got
    got=$(cd "$scratch" && bash --norc --noprofile -c '
        helpers=$1 dir=$2 command=$3
        shift 3
        if [[ $helpers == yes ]]; then
            source /usr/share/bash-completion/bash_completion
        fi
        source "$dir/$command.bash"
        COMP_WORDS=("$command" "$@")
        COMP_CWORD=$#
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        "_$command"
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " " | sed "s/ $//"
    ' check "$helpers" "$dir" "$command" "$@" 2>"$scratch/stderr")
    checks=$((checks + 1))
    if [[ $got != "$expected" || -s $scratch/stderr ]]; then
        failures=$((failures + 1))
        printf 'FAIL (%s helpers) %s %s\n  expected: [%s]\n  got:      [%s]\n' \
            "$helpers" "$command" "$*" "$expected" "$got"
        [[ -s $scratch/stderr ]] && sed 's/^/  stderr: /' "$scratch/stderr"
    fi
}

helper_modes=(no)
[[ -r /usr/share/bash-completion/bash_completion ]] && helper_modes+=(yes)

for h in "${helper_modes[@]}"; do
    # jtconv: code set names, directories, numbers, options, files.
    expect "$h" jtconv "euc iso-2022-jp jis none sjis utf-8 utf8" -o ""
    expect "$h" jtconv "sjis" -i s
    expect "$h" jtconv "euc" -output-type e
    expect "$h" jtconv "euc iso-2022-jp jis none sjis utf-8 utf8" -input-type ""
    expect "$h" jtconv "other subdir" -d ""
    expect "$h" jtconv "subdir" -output-dir su
    expect "$h" jtconv "" -s ""
    expect "$h" jtconv "" -w 7
    expect "$h" jtconv "-o -output-dir -output-type" -o
    expect "$h" jtconv "-c -clear-blank" -c
    expect "$h" jtconv "-line-width" -w 72 -j -l
    expect "$h" jtconv "-? -c -clear-blank -d -g -guess -i -input-type -judge-size -line-width -n -newline -o -output-dir -output-type -s -w" -
    expect "$h" jtconv "sub.txt subdir" -o sjis sub
    expect "$h" jtconv "file.txt" -c fi
    # The argument of -d is not an option, so the word after it is a file.
    expect "$h" jtconv "file.txt" -d -o fi

    # rpsearch: patterns and depths get nothing, options, files.
    expect "$h" rpsearch "" -f ""
    expect "$h" rpsearch "" -s s
    expect "$h" rpsearch "" -file-name "*."
    expect "$h" rpsearch "" -skip-dir ""
    expect "$h" rpsearch "" -d ""
    expect "$h" rpsearch "" -depth3 ""
    expect "$h" rpsearch "-d -depth" -d
    expect "$h" rpsearch "-n -not -number" foo -n
    expect "$h" rpsearch "-! -? -@ -A -B -C -a -after-context -and -before-context -c -color -context -count -d -depth -f -file-name -go-symlink -help -i -ignore-case -j -jobs -k -kanji-code -l -list-file -m -n -not -number -o -or -s -skip-dir" -
    expect "$h" rpsearch "always auto" -m a
    expect "$h" rpsearch "always auto never" -color ""
    expect "$h" rpsearch "" -C ""
    expect "$h" rpsearch "auto euc iso-2022-jp jis sjis utf-8 utf8" -k ""
    expect "$h" rpsearch "utf-8 utf8" foo -kanji-code u
    expect "$h" rpsearch "file.txt" -k auto foo fi
    expect "$h" rpsearch "" -j ""
    expect "$h" rpsearch "" -jobs ""
    expect "$h" rpsearch "-go-symlink" -g
    expect "$h" rpsearch "sub.txt subdir" foo sub
    expect "$h" rpsearch "file.txt" -i foo -and bar fi
    # The argument of -f is a pattern, so the word after it is a file again.
    expect "$h" rpsearch "file.txt" -f -d fi
done

# check_codes PROGRAM OPTION USAGE_LONG_NAME: the names OPTION completes to
# and the list in the usage line of the option USAGE_LONG_NAME.
check_codes()
{
    local program=$1 option=$2 long=$3
    local command
    command=$(basename "$program")
    names=$(bash --norc --noprofile -c '
        source "$1/$2.bash"
        COMP_WORDS=("$2" "$3" ""); COMP_CWORD=2
        "_$2"
        printf "%s\n" "${COMPREPLY[@]}"' check "$dir" "$command" "$option")
    listed=$("$program" '-?' 2>&1 | sed -n "s/.*-$long[^(]*(\([a-z0-9|]*\)).*/\1/p" | tr '|' '\n')
    checks=$((checks + 1))
    complaint=
    [[ -n $listed ]] || complaint="no code list in the usage line"
    for code in $listed; do
        grep -qx -- "$code" <<<"$names" || complaint+=" $code is not completed;"
    done
    for name in $names; do
        # jtconv converts the empty input; rpsearch finds no x in it.
        "$program" "$option" "$name" "${@:4}" </dev/null >/dev/null 2>&1
        [[ $? -le 1 ]] || complaint+=" $command does not take $name;"
    done
    if [[ -n $complaint ]]; then
        failures=$((failures + 1))
        printf 'FAIL the completed code names and %s:%s\n' "$command" "$complaint"
    fi
}

[[ -n $jtconv ]] && check_codes "$jtconv" -o output-type
[[ -n $rpsearch ]] && check_codes "$rpsearch" -k kanji-code x

printf '%d passed, %d failed\n' $((checks - failures)) "$failures"
[[ $failures -eq 0 ]]
