#!/bin/sh
# The merge job: appends the parts 1 to N of PARTS_FOLDER, in that order, to RESULT_FILE and
# removes the folder. submit-index.sh submits it with --dependency=afterok on the shards' job
# array, so it runs only when every shard has succeeded; by hand:
#
#   sbatch --dependency=afterok:ARRAY_JOB_ID index-merge.sbatch PARTS_FOLDER N RESULT_FILE
#
# Parts 1 to N in order are exactly the lines of one unsharded 'kinview --index' run. A missing
# part leaves the result file as it was.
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

k=1
while [ "$k" -le "$n" ]; do
    cat -- "$parts/part-$k"
    k=$((k + 1))
done >>"$result"
rm -rf -- "$parts"
