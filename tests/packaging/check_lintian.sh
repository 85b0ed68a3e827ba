#!/usr/bin/env bash
# Runs lintian on the Debian packages that check_deb.sh built; any error or warning fails. The
# tags of lower severity (info, pedantic) are printed; README.md's packaging section says why
# each of them stays.
#   check_lintian.sh <package.deb>...
# Prints "(skipped)" and succeeds where lintian is missing.
set -u
if ! command -v lintian >/dev/null; then
    echo "lintian is not installed (Debian: apt install lintian): the packages are not checked (skipped)"
    exit 0
fi
for deb in "$@"; do
    if [[ ! -f $deb ]]; then
        echo "FAIL: no $deb (check_deb.sh builds it)" >&2
        exit 1
    fi
done
# Overridden tags are shown (as O:) so that an override cannot go unseen. lintian counts them in
# its exit status, so the errors and warnings are read off the report: status 2 says only that
# some tag was reported. As root lintian adds a note that it runs as root, which is no tag.
report=$(lintian --fail-on error,warning --display-info --pedantic --show-overrides "$@" 2>&1)
status=$?
echo "$report"
if ((status != 0 && status != 2)); then
    echo "FAIL: lintian could not check the packages (status $status)" >&2
    exit 1
fi
if grep -q '^[EW]: ' <<<"$report"; then
    echo "FAIL: lintian reports errors or warnings" >&2
    exit 1
fi
echo "lintian: no errors and no warnings on $(for deb in "$@"; do basename "$deb"; done | tr '\n' ' ')"
