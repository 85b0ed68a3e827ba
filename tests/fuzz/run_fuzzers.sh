#!/usr/bin/env bash
# Builds the fuzz targets (fuzz preset: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time, starting from the checked-in
# seed corpus. Any crash, sanitizer report, broken property, leak or hang fails the run.
#
# Settings, from the environment:
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_JOBS     targets run at once (default: the number of cores, at most one per target)
#   FUZZ_TARGETS  which targets (default: all five)
#   FUZZ_WORK     folder for the grown corpora, logs and crashing inputs (default build/fuzz/work)
#   FUZZ_FORK     worker processes per target (default 1; more for long runs on many cores)
# A crashing input is kept in $FUZZ_WORK/<target>/artifacts/; replay it with
#   build/fuzz/tests/fuzz/<target>_fuzzer <file>
# and add it to tests/fuzz/regressions/<target>/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-60}
targets=(${FUZZ_TARGETS:-json_reader get_matches stream_query matching_positions command_line})
jobs=${FUZZ_JOBS:-$(nproc)}
((jobs > ${#targets[@]})) && jobs=${#targets[@]}
work=${FUZZ_WORK:-build/fuzz/work}
fork=${FUZZ_FORK:-1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

dictionary_of() {
    case $1 in
        json_reader | get_matches | stream_query) echo "-dict=tests/fuzz/json.dict" ;;
        command_line) echo "-dict=tests/fuzz/command_line.dict" ;;
    esac
}

run_target() {
    local target=$1
    local folder=$work/$target
    mkdir -p "$folder/corpus" "$folder/artifacts"
    local workers=()
    ((fork > 1)) && workers=(-fork="$fork")
    # New inputs go to the first folder; the checked-in seeds are only read.
    build/fuzz/tests/fuzz/"${target}"_fuzzer "${workers[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$folder/artifacts/" \
        $(dictionary_of "$target") "$folder/corpus" "tests/fuzz/corpus/$target" \
        >"$folder/log" 2>&1
}

echo "== fuzzing ${targets[*]} for ${seconds}s each, $jobs at a time"
declare -A pid_of
failed=()
running=0
for target in "${targets[@]}"; do
    if ((running >= jobs)); then
        wait -n || true
        running=$((running - 1))
    fi
    run_target "$target" &
    pid_of[$target]=$!
    running=$((running + 1))
done

for target in "${targets[@]}"; do
    status=0
    wait "${pid_of[$target]}" || status=$?
    log=$work/$target/log
    # The last status line counts every run (of all workers in fork mode).
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
    corpus=$(find "$work/$target/corpus" -type f | wc -l)
    if ((status == 0)); then
        echo "$target: ok, $runs runs, $corpus inputs in the grown corpus"
    else
        echo "$target: FAILED (status $status) after $runs runs; crashing input:"
        ls "$work/$target/artifacts/"
        grep -E 'ERROR|SUMMARY|property violated|runtime error' "$log" | head -20
        failed+=("$target")
    fi
done

if ((${#failed[@]} > 0)); then
    echo "fuzzing found faults in: ${failed[*]} (logs under $work)"
    exit 1
fi
echo "fuzzing found nothing"
