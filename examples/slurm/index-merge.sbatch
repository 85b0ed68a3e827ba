#!/bin/sh
# The merge job: appends the parts 1 to N of PARTS_FOLDER, in that order, to RESULT_FILE and
# removes the folder. submit-index.sh submits it with --dependency=afterok on the shards' job
# array, so it runs only when every shard has succeeded; by hand:
#
#   sbatch --dependency=afterok:ARRAY_JOB_ID --requeue \
#       index-merge.sbatch PARTS_FOLDER N RESULT_FILE
#
# Parts 1 to N in order are exactly the lines of one unsharded 'kinview --index' run. Exactly
# one file is taken for each shard, part-K, which a shard makes by renaming a finished file: a
# shard that ran twice left one part-K all the same, and an attempt lost midway only a file of
# another name (part-K.attempt-*), which is never read. A missing part leaves the result file
# as it was.
#
# Slurm runs this job again when its node is lost (--requeue), which must not append the
# parts twice: the result file's length before the append is kept in the parts folder, and a
# second attempt first cuts the file back to it. A failed append (a full disk) cuts it back
# too. The folder goes only once the append is whole.
#SBATCH --job-name=kinview-merge
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -eu

if [ $# -ne 3 ]; then
    echo "usage: sbatch $0 PARTS_FOLDER N RESULT_FILE" >&2
    exit 2
fi
parts=$1
n=$2
result=$3

k=1
while [ "$k" -le "$n" ]; do
    if [ ! -f "$parts/part-$k" ]; then
        echo "part $k of $n is missing in $parts; $result is unchanged" >&2
        exit 1
    fi
    k=$((k + 1))
done

before=$parts/result-length
if [ -f "$before" ]; then
    length=$(cat -- "$before")
    truncate -s "$length" -- "$result"
else
    length=0
    if [ -e "$result" ]; then
        length=$(($(wc -c <"$result")))
    fi
    echo "$length" >"$before.new"
    mv -- "$before.new" "$before"
fi

if ! (
    k=1
    while [ "$k" -le "$n" ]; do
        cat -- "$parts/part-$k" || exit 1
        k=$((k + 1))
    done
) >>"$result"; then
    truncate -s "$length" -- "$result"
    echo "appending the parts to $result failed; it is cut back to its $length bytes" >&2
    exit 1
fi
rm -rf -- "$parts"
