#!/usr/bin/env bash
# The whole test suite: an optimised build, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the library's tests (its threaded one among them) under
# ThreadSanitizer. Warnings are errors in every preset.
set -euo pipefail
cd "$(dirname "$0")/.."
# Without GoogleTest the configure step leaves the test suites out; stop before building.
cmake --preset release >/dev/null
if ! grep -qx 'KINVIEW_GTEST_FOUND:INTERNAL=ON' build/release/CMakeCache.txt; then
  echo "scripts/test.sh: GoogleTest not found; install it (Debian: apt install libgtest-dev)" >&2
  exit 1
fi
cmake --workflow --preset release
cmake --workflow --preset debug
cmake --workflow --preset tsan
