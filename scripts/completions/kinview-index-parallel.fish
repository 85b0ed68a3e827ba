# fish completion for kinview-index-parallel. Its options are those of the script's help screen;
# a test checks the two against each other.

# No positional arguments: file names only where an option takes one.
complete -c kinview-index-parallel -f
complete -c kinview-index-parallel -s p -l path-to-json -r -f -k -a '(__fish_complete_suffix .json)' -d 'Location of JSON DB file'
complete -c kinview-index-parallel -s r -l result-file -r -F -d 'Location of the result file'
complete -c kinview-index-parallel -s j -l jobs -x -d 'How many shards run at once'
complete -c kinview-index-parallel -s n -l shards -x -d 'How many parts the pictures are cut into'
complete -c kinview-index-parallel -s k -l kinview -r -F -d 'The kinview program'
complete -c kinview-index-parallel -s h -l help -d 'Print help'
