#!/usr/bin/env bash
# Checks the installed shell completions of kinview or kinview-index-parallel in the shell they
# are for; the command is named by the completion file.
#   check_completions.sh bash <completions/COMMAND> <bin/COMMAND>
#   check_completions.sh zsh <site-functions/_COMMAND>
#   check_completions.sh fish <vendor_completions.d/COMMAND.fish> <bin/COMMAND>
# The options that must complete are read from the installed program's help screen, so that a
# script that lacks an option of the program fails. Prints "(skipped)" and succeeds where the
# shell is not installed.
set -u
shell=$1 script=$2 program=${3:-}
failures=0
command=$(basename "$script" .fish)
command=${command#_}

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Every option form of the help screen ("  -t, --top-n <TOP_N>  ..."), one a line.
help_forms() {
    "$program" --help | sed -n 's/^  *\(-[A-Za-z], \)\{0,1\}\(--[a-z-]*\).*/\1\2/p' |
        tr -d ',' | tr ' ' '\n' | sed '/^$/d'
}

# A folder with two databases, a text file and a folder.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch a.json b.json notes.txt
mkdir sub

if ! command -v "$shell" >/dev/null; then
    echo "$shell is not installed: its completion script is not checked (skipped)"
    exit 0
fi

case $shell in
bash)
    all_forms=$(help_forms | sort | tr '\n' ' ')
    [[ $all_forms == *--path-to-json* ]] || fail "no options read from $program --help"
    without() {  # the forms of the help screen less the given ones
        local form kept=""
        for form in $all_forms; do
            [[ " $* " == *" $form "* ]] || kept+="$form "
        done
        echo "$kept"
    }
    # Each case: the words of the command line as bash splits them (the last one is being
    # completed; "--name=value" is three words), then "=>" and what must complete, sorted.
    case $command in
    kinview)
        cases=(
            "kinview --to => --top-n"
            "kinview -p '' => a.json b.json sub"
            "kinview --path-to-json = '' => a.json b.json sub"
            "kinview -p a => a.json"
            "kinview -p n => notes.txt"  # no database matches: any file
            "kinview -r '' => a.json b.json notes.txt sub"
            "kinview --result-file = n => notes.txt"
            "kinview -t '' => "
            "kinview --top-n = '' => "
            "kinview -o '' => "
            "kinview -f a => "
            "kinview nothing => "
            "kinview --index - => $(without --index)"
            "kinview '' => $(without)"
            "kinview -p a.json -o 1 -t5 - => $(without -p --path-to-json -o --ord-id -t --top-n)"
        )
        ;;
    kinview-index-parallel)
        cases=(
            "kinview-index-parallel --sh => --shards"
            "kinview-index-parallel -p '' => a.json b.json sub"
            "kinview-index-parallel --path-to-json = a => a.json"
            "kinview-index-parallel -r '' => a.json b.json notes.txt sub"
            "kinview-index-parallel -k n => notes.txt"
            "kinview-index-parallel --kinview = '' => a.json b.json notes.txt sub"
            "kinview-index-parallel -j '' => "
            "kinview-index-parallel --shards = '' => "
            "kinview-index-parallel nothing => "
            "kinview-index-parallel '' => $(without)"
            "kinview-index-parallel -p a.json -j 2 -n4 - => $(without -p --path-to-json -j --jobs -n --shards)"
        )
        ;;
    *) fail "no cases for the command $command" ;;
    esac
    # shellcheck source=/dev/null
    source "$script" || fail "$script does not load"
    registration=$(complete -p "$command" 2>/dev/null)
    function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$registration")
    [[ -n $function ]] || fail "$script registers no completion function for $command"
    for case in "${cases[@]}"; do
        eval "COMP_WORDS=(${case% => *})"
        expected=${case#* => }
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        "$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
        [[ ${got% } == "${expected% }" ]] || fail "${case% => *}: got '${got% }', expected '${expected% }'"
    done
    ;;
zsh)
    zsh -n "$script" || fail "zsh -n $script"
    # Sourced after compinit, the script registers its function for the command.
    registered=$(zsh -f -c 'autoload -Uz compinit && compinit -u -D && source "$1" &&
                            print -r -- "$_comps[$2]"' zsh "$script" "$command" 2>&1)
    [[ $registered == "_$command" ]] ||
        fail "zsh registers '$registered' for $command, expected _$command"
    ;;
fish)
    fish -n "$script" || fail "fish -n $script"
    complete_line() {  # what fish offers for a command line, without descriptions
        fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$script" "$1" | cut -f1
    }
    case $command in
    kinview) option_start=--to option_end=--top-n count=-t all_after="--index" ;;
    *) option_start=--sh option_end=--shards count=-j all_after="" ;;
    esac
    got=$(complete_line "$command $option_start" | tr '\n' ' ')
    [[ $got == "$option_end " ]] || fail "$command $option_start: got '$got'"
    # The databases first, then the folder and the other files.
    got=$(complete_line "$command -p " | tr '\n' ' ')
    [[ $got == "a.json b.json sub/ notes.txt " ]] || fail "$command -p: got '$got'"
    got=$(complete_line "$command $count " | tr '\n' ' ')
    [[ -z $got ]] || fail "$command $count: got '$got', expected nothing"
    got=$(complete_line "$command ${all_after:+$all_after }-" | sort | tr '\n' ' ')
    expected=$(help_forms | sort | tr '\n' ' ')
    [[ $got == "$expected" ]] || fail "$command ${all_after:+$all_after }-: got '$got', expected '$expected'"
    ;;
*)
    fail "unknown shell $shell"
    ;;
esac

if ((failures > 0)); then
    echo "$failures check(s) of the $shell completions failed" >&2
    exit 1
fi
echo "$shell completions: all checks passed"
