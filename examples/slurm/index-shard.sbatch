#!/bin/sh
# One task of the index job array: shard K of N, where K is this task's SLURM_ARRAY_TASK_ID and
# N the array's SLURM_ARRAY_TASK_COUNT, so the array must be submitted as --array=1-N.
# submit-index.sh submits it; by hand:
#
#   sbatch --array=1-N --requeue index-shard.sbatch KINVIEW PATH_TO_JSON PARTS_FOLDER
#
# The task's lines go to PARTS_FOLDER/part-K, which appears only when the shard has succeeded.
#SBATCH --job-name=kinview-index
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -eu

if [ $# -ne 3 ]; then
    echo "usage: sbatch --array=1-N $0 KINVIEW PATH_TO_JSON PARTS_FOLDER" >&2
    exit 2
fi
kinview=$1
database=$2
parts=$3

k=${SLURM_ARRAY_TASK_ID:?this script runs as a task of a job array}
n=${SLURM_ARRAY_TASK_COUNT:?this script runs as a task of a job array}
if [ "$k" -lt 1 ] || [ "$k" -gt "$n" ]; then
    echo "array task $k of $n: submit the array as --array=1-$n" >&2
    exit 2
fi

# Slurm runs a task again when its node is lost (--requeue), and the lost attempt may not be
# dead: a node cut off from the controller keeps running it. kinview appends, so each attempt
# writes into a file of its own and renames it to part-K only when it is finished. Attempts
# of one task write the same lines, so whichever rename comes last leaves one whole part.
part=$parts/part-$k
partial=$(mktemp -- "$part.attempt-XXXXXX")
trap 'rm -f -- "$partial"' EXIT
"$kinview" "--path-to-json=$database" --index --shard "$k/$n" "--result-file=$partial"
mv -- "$partial" "$part"
