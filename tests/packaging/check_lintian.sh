#!/usr/bin/env bash
# Runs lintian on the Debian package that check_deb.sh built; any error fails. The warnings
# are printed; README.md's packaging section says why each of them stays.
#   check_lintian.sh <package.deb>
# Prints "(skipped)" and succeeds where lintian is missing.
set -u
deb=$1
if ! command -v lintian >/dev/null; then
    echo "lintian is not installed (Debian: apt install lintian): the package is not checked (skipped)"
    exit 0
fi
# As root lintian only warns that it runs as root. Overridden tags are shown (as O:), and
# lintian counts them in its exit status, so the errors are read off the report: status 2
# says only that some tag was reported.
report=$(lintian --fail-on error --show-overrides "$deb" 2>&1)
status=$?
echo "$report"
if ((status != 0 && status != 2)); then
    echo "FAIL: lintian could not check $deb (status $status)" >&2
    exit 1
fi
if grep -q '^E: ' <<<"$report"; then
    echo "FAIL: lintian reports errors on $deb" >&2
    exit 1
fi
echo "lintian: no errors on $(basename "$deb")"
