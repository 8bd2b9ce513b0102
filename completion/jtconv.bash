# Bash completion for jtconv.
#
# Options are offered by letter and by long name after a word that begins
# with '-'. -o and -i complete to the code set names, -d to directories;
# the numbers of -s and -w are left to the user; every other word completes
# to a file name.

# True when the word is an option that takes the next word as its argument.
# A long name counts when the word begins with it, as the program reads it.
_jtconv_takes_argument()
{
    case $1 in
        -d | -o | -i | -s | -w | -output-dir* | -output-type* | -input-type* | \
            -judge-size* | -line-width*) return 0 ;;
    esac
    return 1
}

_jtconv()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local i argument_of=
    COMPREPLY=()

    # Walk the words before the cursor, stepping over option arguments, so
    # that an argument is never taken for an option itself.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if _jtconv_takes_argument "${COMP_WORDS[i]}"; then
            if ((i + 1 == COMP_CWORD)); then
                argument_of=${COMP_WORDS[i]}
                break
            fi
            ((i++))
        fi
    done

    case $argument_of in
        -o | -i | -output-type* | -input-type*)
            local name
            for name in euc sjis utf8 utf-8 jis iso-2022-jp none; do
                [[ $name == "$cur"* ]] && COMPREPLY+=("$name")
            done
            return 0
            ;;
        -d | -output-dir*)
            if declare -F _filedir >/dev/null; then
                _filedir -d
            else
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            fi
            return 0
            ;;
        ?*)
            # A number: nothing to offer.
            return 0
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options=(-d -o -i -c -n -g -s -w '-?'
            -output-dir -output-type -input-type -clear-blank -newline -guess
            -judge-size -line-width)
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

complete -F _jtconv jtconv
