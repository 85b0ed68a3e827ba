#!/usr/bin/env bash
# The whole test suite: an optimised build, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer. Warnings are errors in every preset.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset release
cmake --workflow --preset debug
