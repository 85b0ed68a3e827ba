#!/usr/bin/env bash
# Builds the Debian package of a build tree with cpack and checks it: the file name, the
# contents, the control fields, and, unpacked into a scratch root with dpkg-deb -x, the
# program and the bash completion from there.
#   check_deb.sh <cpack> <build tree> <output folder> <version> <pictures.json> <tests/install>
# Prints "(skipped)" and succeeds where dpkg-deb or dpkg-shlibdeps is missing.
set -u
cpack=$1 build=$2 output=$3 version=$4 pictures=$5 install_tests=$6
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in dpkg dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (Debian: apt install dpkg-dev): no Debian package (skipped)"
        exit 0
    fi
done

rm -rf "$output"
mkdir -p "$output"
if ! "$cpack" -G DEB -B "$output" --config "$build/CPackConfig.cmake" >"$output/cpack.log" 2>&1; then
    cat "$output/cpack.log" >&2
    echo "FAIL: cpack -G DEB" >&2
    exit 1
fi
architecture=$(dpkg --print-architecture)
deb=$output/kinview_${version}_${architecture}.deb
if [[ ! -f $deb ]]; then
    cat "$output/cpack.log" >&2
    echo "FAIL: no $deb; cpack made:" "$output"/*.deb >&2
    exit 1
fi

echo "== contents of $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$output/contents.txt"
expected_files=(
    usr/bin/kinview
    usr/bin/kinview-index-parallel
    usr/lib/libkinview.so
    usr/include/kinview.h
    usr/share/man/man1/kinview.1.gz
    usr/share/man/man1/kinview-index-parallel.1.gz
    usr/lib/pkgconfig/kinview.pc
    usr/lib/cmake/kinview/kinviewConfig.cmake
    usr/lib/cmake/kinview/kinviewConfigVersion.cmake
    usr/lib/cmake/kinview/kinviewTargets.cmake
    usr/share/bash-completion/completions/kinview
    usr/share/zsh/site-functions/_kinview
    usr/share/fish/vendor_completions.d/kinview.fish
    usr/share/doc/kinview/copyright
    usr/share/doc/kinview/changelog.gz
)
for file in "${expected_files[@]}"; do
    grep -q " \./$file\$" "$output/contents.txt" || fail "the package lacks /$file"
done
# Everything under /usr, nothing anywhere else.
if grep -v ' \./usr/' "$output/contents.txt" | grep -vq ' \./$'; then
    fail "files outside /usr: $(grep -v ' \./usr/' "$output/contents.txt" | grep -v ' \./$')"
fi

echo "== control fields"
dpkg-deb -I "$deb" control
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kinview ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$architecture" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Maintainer) == "kinview developers <"*">" ]] || fail "Maintainer: $(field Maintainer)"
# Read off the binaries by dpkg-shlibdeps: the C and C++ runtimes, with versions.
depends=$(field Depends)
[[ $depends == *"libc6 (>= "* && $depends == *"libstdc++6 (>= "* ]] || fail "Depends: $depends"
description=$(field Description)
[[ $(head -n 1 <<<"$description") == "Rank pictures by how closely their hashes agree" ]] ||
    fail "Description summary: $(head -n 1 <<<"$description")"
(($(wc -l <<<"$description") >= 4)) || fail "no long description: $description"

echo "== unpacked into a scratch root"
root=$output/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
got=$("$root/usr/bin/kinview" -p "$pictures" -o 1 -t 3)
[[ $got == '[{"ord_id":"1","match_sum":16},{"ord_id":"17","match_sum":16},{"ord_id":"13","match_sum":15}]' ]] ||
    fail "kinview from the package printed: $got"
got=$("$root/usr/bin/kinview" --version)
[[ $got == "kinview $version" ]] || fail "kinview --version: $got"
for page in kinview kinview-index-parallel; do
    gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "the manual page $page.1.gz is no gzip file"
done
grep -qx 'prefix=/usr' "$root/usr/lib/pkgconfig/kinview.pc" || fail "kinview.pc: $(cat "$root/usr/lib/pkgconfig/kinview.pc")"
# The Python package, the install component python, is for a package of its own.
if grep -q '/kinview/__init__\.py$' "$output/contents.txt"; then
    fail "the package holds the Python package, which belongs to a package of its own"
fi
bash "$install_tests/check_completions.sh" bash "$root/usr/share/bash-completion/completions/kinview" \
    "$root/usr/bin/kinview" || fail "the packaged bash completion"

if ((failures > 0)); then
    echo "$failures check(s) of $deb failed" >&2
    exit 1
fi
echo "$deb: all checks passed"
