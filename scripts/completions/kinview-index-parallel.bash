# bash completion for kinview-index-parallel. Its options are those of the script's help screen;
# a test checks the two against each other.

# File names; with a pattern, the matching files and the folders, or every file when no file
# matches.
_kinview_index_parallel_files() {
    local pattern=$1 cur=$2 name
    local -a matching=()
    compopt -o filenames 2>/dev/null
    if [[ -n $pattern ]]; then
        while IFS= read -r name; do
            [[ -d $name ]] || matching+=("$name")
        done < <(compgen -f -X "!$pattern" -- "$cur")
    fi
    if (( ${#matching[@]} > 0 )); then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        COMPREPLY+=("${matching[@]}")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

_kinview_index_parallel() {
    local cur=${COMP_WORDS[COMP_CWORD]} option="" row form word used i
    COMPREPLY=()
    # bash splits "--name=value" at the "=" into three words.
    if [[ $cur == = ]]; then
        option=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
    elif (( COMP_CWORD > 1 )) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == = ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif (( COMP_CWORD > 0 )); then
        option=${COMP_WORDS[COMP_CWORD - 1]}
    fi
    case $option in
        -p|--path-to-json) _kinview_index_parallel_files '*.json' "$cur"; return 0 ;;
        -r|--result-file|-k|--kinview) _kinview_index_parallel_files '' "$cur"; return 0 ;;
        -j|--jobs|-n|--shards) return 0 ;;  # a count of the user's own
    esac
    [[ -z $cur || $cur == -* ]] || return 0
    # The options already on the line are not offered again.
    local -a offered=()
    for row in '-p --path-to-json' '-r --result-file' '-j --jobs' '-n --shards' '-k --kinview' '-h --help'; do
        used=""
        for form in $row; do
            for (( i = 1; i < COMP_CWORD; i++ )); do
                word=${COMP_WORDS[i]}
                if [[ $word == "$form" || ( $form != --* && $word == "$form"?* ) ]]; then
                    used=1
                fi
            done
        done
        [[ -n $used ]] || offered+=($row)
    done
    mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$cur")
}

complete -F _kinview_index_parallel kinview-index-parallel
