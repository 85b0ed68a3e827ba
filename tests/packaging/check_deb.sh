#!/usr/bin/env bash
# Builds the Debian packages from the build configured for them (preset deb) and checks them:
# the four packages and what each holds, their control fields and dependencies, the soname and
# hardening of the binaries, the copyright files; then installs the four with dpkg into a
# scratch root whose package database is a copy of this system's, and runs, against that root
# alone, the program, a C caller built through pkg-config, the Python module and the bash
# completions; at last removes them with dpkg and finds nothing left.
#   check_deb.sh <cmake> <cpack> <source tree> <output folder> <version> <pictures.json>
#                <tests/install> <C compiler>
# Leaves the packages in <output folder>/packages for check_lintian.sh. Prints "(skipped)" and
# succeeds where dpkg-deb or dpkg-shlibdeps is missing.
set -u
cmake=$1 cpack=$2 source=$3 output=$4 version=$5 pictures=$6 install_tests=$7 cc=$8
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in dpkg dpkg-deb dpkg-shlibdeps readelf; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (Debian: apt install dpkg-dev binutils): no Debian packages (skipped)"
        exit 0
    fi
done

# python3-kinview's native module is built for Debian's own python3, with its C headers.
if ! /usr/bin/python3 -c 'import os, sysconfig
assert os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' 2>/dev/null; then
    echo "no /usr/bin/python3 with its C headers (Debian: apt install python3-dev): no Debian packages (skipped)"
    exit 0
fi

rm -rf "$output"
mkdir -p "$output"
build=$output/build
packages=$output/packages
log=$output/build.log
echo "== the packaging build (preset deb) and cpack, log in $log"
if ! { "$cmake" -S "$source" --preset deb -B "$build" && "$cmake" --build "$build" &&
    "$cpack" -G DEB -B "$packages" --config "$build/CPackConfig.cmake"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "FAIL: the packaging build or cpack -G DEB" >&2
    exit 1
fi
# Every installed file belongs to one of the packages' components.
if ! "$cmake" --install "$build" --component Unspecified --prefix "$output/unspecified" >/dev/null ||
    [[ -n $(find "$output/unspecified" -type f 2>/dev/null) ]]; then
    fail "installed in no package's component: $(find "$output/unspecified" -type f 2>/dev/null)"
fi

architecture=$(dpkg --print-architecture)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=usr/lib/$triplet
python_dir=usr/lib/python3/dist-packages
names=(kinview libkinview0 libkinview-dev python3-kinview)
declare -A deb
for name in "${names[@]}"; do
    deb[$name]=$packages/${name}_${version}_${architecture}.deb
    [[ -f ${deb[$name]} ]] || fail "no ${deb[$name]}"
done
found=$(cd "$packages" && ls ./*.deb)
[[ $(wc -l <<<"$found") == "${#names[@]}" ]] || fail "cpack made other packages: $found"
if ((failures > 0)); then
    cat "$log" >&2
    exit 1
fi

# What each package must hold, and the folders that nothing else of it may leave.
declare -A expected allowed
expected[kinview]="usr/bin/kinview usr/bin/kinview-index-parallel
    usr/share/man/man1/kinview.1.gz usr/share/man/man1/kinview-index-parallel.1.gz
    usr/share/bash-completion/completions/kinview usr/share/zsh/site-functions/_kinview
    usr/share/fish/vendor_completions.d/kinview.fish
    usr/share/bash-completion/completions/kinview-index-parallel
    usr/share/zsh/site-functions/_kinview-index-parallel
    usr/share/fish/vendor_completions.d/kinview-index-parallel.fish"
allowed[kinview]="usr/bin/ usr/share/man/man1/ usr/share/bash-completion/completions/
    usr/share/zsh/site-functions/ usr/share/fish/vendor_completions.d/"
expected[libkinview0]="$libdir/libkinview.so.0 $libdir/libkinview.so.$version"
allowed[libkinview0]="$libdir/libkinview.so.0"
expected[libkinview-dev]="usr/include/kinview.h $libdir/libkinview.so $libdir/pkgconfig/kinview.pc
    $libdir/cmake/kinview/kinviewConfig.cmake $libdir/cmake/kinview/kinviewConfigVersion.cmake
    $libdir/cmake/kinview/kinviewTargets.cmake"
allowed[libkinview-dev]="usr/include/kinview.h $libdir/libkinview.so $libdir/pkgconfig/ $libdir/cmake/kinview/"
python_module=$python_dir/kinview/_kinview$(/usr/bin/python3 -c \
    'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))' 2>/dev/null)
expected[python3-kinview]="$python_dir/kinview/__init__.py $python_module"
allowed[python3-kinview]="$python_dir/kinview/"

declare -A section=([kinview]=utils [libkinview0]=libs [libkinview-dev]=libdevel
    [python3-kinview]=python)
for name in "${names[@]}"; do
    package=${deb[$name]}
    echo "== $name: contents"
    dpkg-deb -c "$package" | tee "$output/$name.contents"
    # The paths of files and links, without the leading ./ and a link's target.
    files=$(dpkg-deb -c "$package" | grep -v '^d' | awk '{print $6}' | sed 's|^\./||')
    for file in ${expected[$name]} usr/share/doc/$name/copyright usr/share/doc/$name/changelog.gz; do
        grep -qx "$file" <<<"$files" || fail "$name lacks /$file"
    done
    while read -r file; do
        [[ $file == usr/share/doc/$name/* ]] && continue
        ok=0
        for prefix in ${allowed[$name]}; do
            [[ $file == "$prefix"* ]] && ok=1
        done
        ((ok)) || fail "$name holds /$file, which is not its part"
    done <<<"$files"

    echo "== $name: control fields"
    dpkg-deb -f "$package"
    field() { dpkg-deb -f "$package" "$1"; }
    [[ $(field Package) == "$name" ]] || fail "$name: Package: $(field Package)"
    [[ $(field Version) == "$version" ]] || fail "$name: Version: $(field Version)"
    [[ $(field Architecture) == "$architecture" ]] || fail "$name: Architecture: $(field Architecture)"
    [[ $(field Section) == "${section[$name]}" ]] || fail "$name: Section: $(field Section)"
    [[ $(field Maintainer) == "kinview developers <"*">" ]] || fail "$name: Maintainer: $(field Maintainer)"
    description=$(field Description)
    [[ $(head -n 1 <<<"$description") == "Rank pictures by how closely their hashes agree"* ]] ||
        fail "$name: Description summary: $(head -n 1 <<<"$description")"
    (($(wc -l <<<"$description") >= 4)) || fail "$name: no long description: $description"

    # The copyright file in Debian's machine-readable format, with the whole licence.
    copyright=$(dpkg-deb --fsys-tarfile "$package" | tar -xO "./usr/share/doc/$name/copyright")
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <<<"$copyright" ||
        fail "$name: the copyright file names no format"
    grep -qx 'Files: \*' <<<"$copyright" && grep -qx 'License: Expat' <<<"$copyright" &&
        grep -qE '^Copyright: [0-9]{4}(-[0-9]{4})? the kinview authors$' <<<"$copyright" ||
        fail "$name: the copyright file lacks its Files, Copyright or License field:"$'\n'"$copyright"
    licence=$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")
    stated=$(sed -n '/^ Permission is hereby granted/,$p' <<<"$copyright" | sed 's/^ //; s/^\.$//')
    [[ $stated == "$licence" ]] || fail "$name: the copyright file's licence is not LICENSE's text"
done

# The dependencies: the runtimes read off the binaries; the package of the link and the
# header wants the library of its own version; the program links no libkinview.
depends() { dpkg-deb -f "${deb[$1]}" Depends; }
[[ $(depends kinview) == *"libc6 (>= "* && $(depends kinview) != *libkinview* ]] ||
    fail "kinview: Depends: $(depends kinview)"
[[ $(depends libkinview0) == *"libc6 (>= "* && $(depends libkinview0) == *"libstdc++6 (>= "* ]] ||
    fail "libkinview0: Depends: $(depends libkinview0)"
[[ $(depends libkinview-dev) == *"libkinview0 (= $version)"* ]] ||
    fail "libkinview-dev: Depends: $(depends libkinview-dev)"
# The native module uses the C API of the one python3 version it was built for, and holds the
# core itself.
python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null)
next_version=${python_version%.*}.$((${python_version#*.} + 1))
[[ $(depends python3-kinview) == *"python3 (>= $python_version~), python3 (<< $next_version)"* &&
    $(depends python3-kinview) != *libkinview* ]] ||
    fail "python3-kinview: Depends: $(depends python3-kinview) (python3 $python_version)"

echo "== libkinview0: control files"
control=$output/libkinview0.control
dpkg-deb -e "${deb[libkinview0]}" "$control"
ls "$control"
[[ $(cat "$control/shlibs" 2>/dev/null) == "libkinview 0 libkinview0 (>= $version)" ]] ||
    fail "libkinview0: shlibs: $(cat "$control/shlibs" 2>&1)"
grep -q '^ get_matches_c@Base ' "$control/symbols" 2>/dev/null || fail "libkinview0: no symbols file"
grep -qx 'activate-noawait ldconfig' "$control/triggers" 2>/dev/null ||
    fail "libkinview0: no ldconfig trigger"
for script in postinst postrm; do
    [[ ! -e $control/$script ]] || fail "libkinview0 has a $script: $(cat "$control/$script")"
done

echo "== installed with dpkg --root"
root=$output/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
# This system's package list stands for the packages the four depend on.
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
in_root() {
    dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null "$@"
}
# The link and the header alone are refused: they need the library.
if in_root --install "${deb[libkinview-dev]}" >"$output/dpkg-dev-alone.log" 2>&1; then
    fail "libkinview-dev was set up without libkinview0"
fi
in_root --remove libkinview-dev >/dev/null 2>&1
if ! in_root --install "${deb[@]}" >"$output/dpkg.log" 2>&1; then
    cat "$output/dpkg.log" >&2
    fail "dpkg --root --install of the four packages"
fi
for name in "${names[@]}"; do
    [[ $(dpkg --root="$root" -s "$name" 2>/dev/null | grep '^Status:') == "Status: install ok installed" ]] ||
        fail "$name is not installed in the scratch root"
done
library_folder=$root/$libdir

got=$("$root/usr/bin/kinview" -p "$pictures" -o 1 -t 3)
[[ $got == '[{"ord_id":"1","match_sum":16},{"ord_id":"17","match_sum":16},{"ord_id":"13","match_sum":15}]' ]] ||
    fail "kinview from the package printed: $got"
got=$("$root/usr/bin/kinview" --version)
[[ $got == "kinview $version" ]] || fail "kinview --version: $got"
for page in kinview kinview-index-parallel; do
    gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "the manual page $page.1.gz is no gzip file"
done

# The library: its soname, its one export, and the hardening of the packaging build.
dynamic=$(readelf --dynamic --wide "$library_folder/libkinview.so.$version")
grep -q 'Library soname: \[libkinview.so.0\]' <<<"$dynamic" || fail "libkinview has no soname libkinview.so.0"
exports=$(nm -D --defined-only "$library_folder/libkinview.so.$version" | awk '{print $3}')
[[ $exports == get_matches_c ]] || fail "libkinview exports: $exports"
for binary in "$root/usr/bin/kinview" "$library_folder/libkinview.so.$version" "$root/$python_module"; do
    readelf --program-headers --wide "$binary" | grep -q GNU_RELRO || fail "$binary has no RELRO segment"
    readelf --dynamic --wide "$binary" | grep -q 'BIND_NOW' || fail "$binary is not bound at start"
done
for binary in "$library_folder/libkinview.so.$version" "$root/$python_module"; do
    nm -D "$binary" | grep -q '__[a-z]*_chk@' ||
        fail "$binary calls no checked buffer function (_FORTIFY_SOURCE)"
done

# A C caller built with the flags of the packaged kinview.pc, seen from the scratch root, and
# linked against the soname.
if command -v pkg-config >/dev/null; then
    pc=$library_folder/pkgconfig/kinview.pc
    grep -qx 'prefix=/usr' "$pc" && grep -qx "libdir=\${prefix}/lib/$triplet" "$pc" ||
        fail "kinview.pc: $(cat "$pc")"
    export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$library_folder/pkgconfig
    [[ $(pkg-config --modversion kinview) == "$version" ]] || fail "kinview.pc: $(pkg-config --modversion kinview)"
    # shellcheck disable=SC2046  # pkg-config's flags are words
    if "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror $(pkg-config --cflags kinview) \
        "$install_tests/linked_query.c" -o "$output/linked_query" $(pkg-config --libs kinview); then
        readelf --dynamic "$output/linked_query" | grep -q 'Shared library: \[libkinview.so.0\]' ||
            fail "the C caller does not name libkinview.so.0"
        got=$(LD_LIBRARY_PATH=$library_folder "$output/linked_query" "$pictures" 1 "" 3)
        [[ $got == '[{"ord_id":"1","match_sum":16},{"ord_id":"17","match_sum":16},{"ord_id":"13","match_sum":15}]' ]] ||
            fail "the C caller built through pkg-config printed: $got"
    else
        fail "building a C caller with the flags of the packaged kinview.pc"
    fi
    unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR
else
    echo "no pkg-config: the C caller is not built"
fi

# The Python package and its native module, found in the scratch root's dist-packages by
# Debian's own interpreter, the one the package is for.
got=$(cd "$output" && PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$root/$python_dir" /usr/bin/python3 -c '
import sys, kinview
print(kinview.__file__)
print(kinview._kinview.__file__)
print(kinview.__version__)
print(kinview.get_matches(sys.argv[1], ord_id=1, top_n=2))' "$pictures")
[[ $got == "$root/$python_dir/kinview/__init__.py"$'\n'"$root/$python_module"$'\n'"$version"$'\n'"[Match(ord_id='1', match_sum=16), Match(ord_id='17', match_sum=16)]" ]] ||
    fail "the packaged Python module: $got"
for command in kinview kinview-index-parallel; do
    bash "$install_tests/check_completions.sh" bash "$root/usr/share/bash-completion/completions/$command" \
        "$root/usr/bin/$command" || fail "the packaged bash completion of $command"
done

echo "== removed with dpkg --root"
if ! in_root --purge "${names[@]}" >>"$output/dpkg.log" 2>&1; then
    cat "$output/dpkg.log" >&2
    fail "dpkg --root --purge of the four packages"
fi
left=$(find "$root/usr" ! -type d 2>/dev/null)
[[ -z $left ]] || fail "left after the purge: $left"

if ((failures > 0)); then
    echo "$failures check(s) of the Debian packages failed" >&2
    exit 1
fi
echo "the Debian packages ${names[*]}: all checks passed"
