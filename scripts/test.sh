#!/usr/bin/env bash
# The whole test suite: an optimised build, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the library's tests (its threaded one among them) under
# ThreadSanitizer. Warnings are errors in every preset.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset release
cmake --workflow --preset debug
cmake --workflow --preset tsan
