#!/bin/sh
# Indexes a picture database on a Slurm cluster: a job array of SHARDS tasks, one
# 'kinview --index --shard K/SHARDS' each, and a merge job that waits for all of them
# (--dependency=afterok) and appends their parts in order to the result file. The result file
# then holds what one unsharded run would have appended.
#
#   submit-index.sh SHARDS PATH_TO_JSON [RESULT_FILE]
#
# RESULT_FILE defaults to result.txt. The parts, and the jobs' logs, go to a folder beside the
# result file, which must be on a file system that every node sees, like the database and the
# kinview program. KINVIEW names the program (default: kinview on PATH). Partition, account,
# time limit and the like come from sbatch's own variables (SBATCH_PARTITION, SBATCH_ACCOUNT,
# SBATCH_TIMELIMIT, ...), which apply to both jobs.
#
# Prints the two job IDs. When a shard fails, Slurm cancels the merge job, the result file
# stays as it was, and the parts folder keeps the failed shard's log (shard-K.log). Both jobs
# are submitted with --requeue: a task or merge whose node is lost runs again elsewhere and
# still leaves each part in the result file once (the two scripts say how).
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 SHARDS PATH_TO_JSON [RESULT_FILE]" >&2
    exit 2
fi
shards=$1
database=$2
result=${3:-result.txt}
case $shards in
    '' | 0* | *[!0-9]*)
        echo "$0: SHARDS must be a whole number from 1 up, not '$shards'" >&2
        exit 2
        ;;
esac

here=$(cd -- "$(dirname -- "$0")" && pwd)
# The jobs may start in another folder: every path they get is absolute.
absolute() {
    case $1 in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s/%s\n' "$(pwd)" "$1" ;;
    esac
}
kinview=$(command -v -- "${KINVIEW:-kinview}") || {
    echo "$0: no kinview program: put it on PATH or name it in KINVIEW" >&2
    exit 2
}
kinview=$(absolute "$kinview")
database=$(absolute "$database")
result=$(absolute "$result")
if [ ! -r "$database" ]; then
    echo "$0: cannot read $database" >&2
    exit 2
fi

# A shard holds the database text and its decoded hashes: 64 MB and twice the file suffice.
database_mib=$(( $(wc -c <"$database") / 1048576 ))
memory=$((64 + 2 * database_mib + 64))M

parts=$(mktemp -d -- "$result.parts.XXXXXX")
array_job=$(sbatch --parsable --array="1-$shards" --mem="$memory" --requeue \
    --output="$parts/shard-%a.log" \
    "$here/index-shard.sbatch" "$kinview" "$database" "$parts")
array_job=${array_job%%;*}
merge_job=$(sbatch --parsable --dependency="afterok:$array_job" --kill-on-invalid-dep=yes \
    --requeue --output="$parts/merge.log" \
    "$here/index-merge.sbatch" "$parts" "$shards" "$result") || {
    scancel "$array_job"
    exit 1
}
merge_job=${merge_job%%;*}

echo "shards: job $array_job (array 1-$shards), parts in $parts"
echo "merge: job $merge_job, appends to $result"
