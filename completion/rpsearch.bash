# Bash completion for rpsearch.
#
# Options are offered by letter and by long name after a word that begins
# with '-'. -k completes to the code names and -m to its words; the patterns
# of -f and -s and the numbers of -d, -j, -A, -B and -C are left to the user; every other word completes to a
# file or directory name.

# True when the word is an option that takes the next word as its argument.
# A long name counts when the word begins with it, as the program reads it.
_rpsearch_takes_argument()
{
    case $1 in
        -f | -s | -d | -j | -k | -A | -B | -C | -m | -file-name* | -skip-dir* | -depth* | -jobs* | \
            -kanji-code* | -after-context* | -before-context* | -context* | -color*)
            return 0 ;;
    esac
    return 1
}

_rpsearch()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local i argument_of=
    COMPREPLY=()

    # Walk the words before the cursor, stepping over option arguments, so
    # that the argument of -f is never taken for an option itself.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if _rpsearch_takes_argument "${COMP_WORDS[i]}"; then
            if ((i + 1 == COMP_CWORD)); then
                argument_of=${COMP_WORDS[i]}
                break
            fi
            ((i++))
        fi
    done

    case $argument_of in
        -k | -kanji-code*)
            local name
            for name in auto euc sjis utf8 utf-8 jis iso-2022-jp; do
                [[ $name == "$cur"* ]] && COMPREPLY+=("$name")
            done
            return 0
            ;;
        -m | -color*)
            local when
            for when in auto always never; do
                [[ $when == "$cur"* ]] && COMPREPLY+=("$when")
            done
            return 0
            ;;
        ?*)
            # A wildcard pattern or a number: nothing to offer.
            return 0
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options=(-f -s -d -a -o '-!' -i -l -@ -n -c -k -A -B -C -m -j '-?'
            -file-name -skip-dir -depth -and -or -not -ignore-case
            -list-file -go-symlink -number -count -kanji-code -after-context
            -before-context -context -color -jobs -help)
        local option
        for option in "${options[@]}"; do
            [[ $option == "$cur"* ]] && COMPREPLY+=("$option")
        done
        return 0
    fi

    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
}

complete -F _rpsearch rpsearch
