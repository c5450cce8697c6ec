#!/usr/bin/env bash
# The install tree, the Debian package and the hardening of a built tree.
#   package_test.sh install   BUILD_DIR VERSION
#   package_test.sh package   BUILD_DIR VERSION   the .deb, unpacked and run
#   package_test.sh lint      BUILD_DIR VERSION   lintian: no error, no warning
#   package_test.sh hardening BUILD_DIR VERSION CORE_LIBRARY [COMPILER_ID]
# Exit 0 when all is in place, 77 (skipped) when a tool the check needs is
# missing, 1 otherwise.
set -euo pipefail
mode=$1
build=$(realpath "$2")
version=$3
top=$(realpath "$(dirname "$0")/..")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallyback-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" > /dev/null || { echo "$1 is not installed"; exit 77; }; }

# What an install holds, below its prefix (the package: below /usr).
expected_files="bin/tallyback
bin/tallyback-stats
share/doc/tallyback/changelog.gz
share/doc/tallyback/copyright
share/man/man1/tallyback-stats.1.gz
share/man/man1/tallyback.1.gz"

# Files below $1, one a line, sorted.
files_below() { (cd "$1" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort; }

# Both programs of $1 answer --version with the project's version.
check_versions() {
    local out
    for p in tallyback tallyback-stats; do
        out=$("$1/$p" --version) || fail "$p --version ended with status $?"
        [ "$out" = "$p $version" ] || fail "$1/$p --version says '$out'"
    done
}

# gzip -9n: no file name, no time stamp, the maximum-compression mark.
check_gzip() {
    local header
    gzip -t "$1" || fail "$1 is no sound gzip file"
    header=$(od -A n -t x1 -N 10 "$1" | tr -d ' \n')
    [ "${header:0:6}" = 1f8b08 ] || fail "$1: header $header"
    [ "${header:6:2}" = 00 ] || fail "$1 holds a name or other extra fields (flags ${header:6:2})"
    [ "${header:8:8}" = 00000000 ] || fail "$1 holds a time stamp (${header:8:8})"
    [ "${header:16:2}" = 02 ] || fail "$1 was not compressed with -9 (XFL ${header:16:2})"
}

# The documents of an install below $1 (its share/): manual pages with the
# version, the copyright file carrying LICENSE's text, and a changelog that
# Debian's own parser reads with the version at its top.
check_documents() {
    local share=$1
    for page in tallyback tallyback-stats; do
        check_gzip "$share/man/man1/$page.1.gz"
        # Read whole first: grep -q ends at the title line, and zcat, still
        # writing a page longer than its buffer, would fail the pipe.
        grep -q "^\.TH .* \"tallyback $version\"" <<< "$(zcat "$share/man/man1/$page.1.gz")" ||
            fail "$page.1.gz does not show version $version"
    done
    check_gzip "$share/doc/tallyback/changelog.gz"
    local copyright=$share/doc/tallyback/copyright
    head -n 1 "$copyright" |
        grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "copyright is not in the machine-readable format"
    grep -qx 'License: Expat' "$copyright" || fail "copyright names no Expat (MIT) licence"
    grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$top/LICENSE")" "$copyright" ||
        fail "copyright does not name LICENSE's holder"
    # Every line of the licence's text, indented by one blank, in its order.
    diff <(sed '1,/^Copyright (c)/d' "$top/LICENSE" | grep -v '^$' | sed 's/^/ /') \
        <(sed '1,/^License: Expat$/d' "$copyright" | sed '1,/^License: Expat$/d' | grep -vx ' \.') ||
        fail "copyright's licence text differs from LICENSE"
    if command -v dpkg-parsechangelog > /dev/null; then
        zcat "$share/doc/tallyback/changelog.gz" > "$scratch/changelog"
        local parsed
        parsed=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version) ||
            fail "dpkg-parsechangelog cannot read changelog.gz"
        [ "$parsed" = "$version" ] || fail "changelog.gz starts with version $parsed"
    fi
}

# Runs the programs of $1 on a fresh copy of the example node in $2, at a
# fixed time when libfaketime is there (preloaded: the faketime wrapper
# names a semaphore after its process number, and one left by a killed
# wrapper stops a later one of that number); the output goes to $2.out, the
# status to $2.status, the statistics file's soundness check to $2.check.
run_example_node() {
    local bin=$1 node=$2 clock=() lib
    lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1 || true)
    [ -n "$lib" ] && clock=("FAKETIME=@2026-12-22 14:35:00" "LD_PRELOAD=$lib")
    mkdir -p "$node"
    cp -r "$top/examples/node/." "$node"
    local status=0
    # The sanitizer build's options pass on (faketime preloads before it).
    (cd "$node" && env -i TZ=UTC PCBDAT=board.dat PCBNODE=1 \
        ${ASAN_OPTIONS:+"ASAN_OPTIONS=$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+"UBSAN_OPTIONS=$UBSAN_OPTIONS"} \
        "${clock[@]}" "$bin/tallyback") > "$node.out" || status=$?
    echo "$status" > "$node.status"
    (cd "$node" && "$bin/tallyback-stats" --check && "$bin/tallyback-stats" --json) \
        > "$node.check" || fail "tallyback-stats of $bin on the example node: status $?"
}

# Names and values of the dynamic section, program headers and imports.
elf_type() { readelf -hW "$1" | sed -n 's/^ *Type: *//p'; }
elf_dynamic() { readelf -dW "$1"; }
elf_imports() { readelf --dyn-syms -W "$1" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }'; }

case $mode in
install)
    cmake --install "$build" --prefix "$scratch/prefix" > "$scratch/install.log" ||
        { cat "$scratch/install.log"; fail "cmake --install"; }
    [ "$(files_below "$scratch/prefix")" = "$expected_files" ] ||
        fail "installed files: $(files_below "$scratch/prefix" | tr '\n' ' ')"
    for f in bin/tallyback bin/tallyback-stats; do
        [ -x "$scratch/prefix/$f" ] || fail "$f is not executable"
    done
    check_versions "$scratch/prefix/bin"
    check_documents "$scratch/prefix/share"
    # The installed tallyback runs: without PCBDAT it ends at once, status 0.
    out=$(cd "$scratch" && env -i TZ=UTC "$scratch/prefix/bin/tallyback")
    case $out in
    *"Environment variable 'pcbdat' not set"*) ;;
    *) fail "installed tallyback printed: $out" ;;
    esac
    echo "install tree: $(echo $expected_files)"
    ;;
package)
    need dpkg-deb
    need dpkg-shlibdeps
    need cpack
    need readelf
    (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg") \
        > "$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
    arch=$(dpkg --print-architecture)
    deb=$scratch/pkg/tallyback_${version}_$arch.deb
    [ -f "$deb" ] || { cat "$scratch/cpack.log"; ls "$scratch/pkg"; fail "no $(basename "$deb")"; }

    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = tallyback ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
    [ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
    [ "$(field Section)" = utils ] || fail "Section: $(field Section)"
    [ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
    maintainer=$(field Maintainer)
    address='^[^<]+ <[^@>]+@[^@>]+\.[a-z]+>$'
    [[ $maintainer =~ $address ]] || fail "Maintainer: $maintainer"
    [[ $maintainer != *localhost* ]] || fail "Maintainer: $maintainer"
    # Depends from the binaries: the C library with the least version the
    # programs need, the C++ runtime of tallyback-stats.
    depends=$(field Depends)
    for library in 'libc6' 'libstdc\+\+6'; do
        versioned="(^|, )$library \\(>= [0-9.]+\\)(,|$)"
        [[ $depends =~ $versioned ]] || fail "Depends: $depends"
    done
    # The description: a synopsis of at most 80 characters, then the long
    # text, every line within 80 columns.
    field Description > "$scratch/description"
    synopsis=$(head -n 1 "$scratch/description")
    [ -n "$synopsis" ] && [ ${#synopsis} -le 80 ] || fail "synopsis of ${#synopsis}: $synopsis"
    [ "$(wc -l < "$scratch/description")" -ge 3 ] || fail "no long description"
    awk 'length > 80 { bad = 1 } END { exit bad }' "$scratch/description" ||
        fail "a description line is wider than 80 columns"

    dpkg-deb -c "$deb" > "$scratch/listing"
    grep -Ev '^d' "$scratch/listing" | awk '{ print $NF }' | sed 's|^\./usr/||' | LC_ALL=C sort \
        > "$scratch/files"
    [ "$(cat "$scratch/files")" = "$expected_files" ] ||
        { cat "$scratch/listing"; fail "the package's files differ"; }
    grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/tallyback$' "$scratch/listing" ||
        fail "usr/bin/tallyback: not root's with mode 755"
    ! grep -Ev '^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x) root/root ' "$scratch/listing" ||
        fail "entries with other owners or modes"

    dpkg-deb -x "$deb" "$scratch/root"
    root=$scratch/root/usr
    check_versions "$root/bin"
    check_documents "$root/share"
    for p in tallyback tallyback-stats; do
        sections=$(readelf -SW "$root/bin/$p")
        ! grep -Eq '\.symtab|\.debug_|\.comment' <<< "$sections" || fail "$p is not stripped"
    done
    # The packaged programs on the example node do what the built ones do,
    # byte for byte: their output and every file they leave.
    run_example_node "$root/bin" "$scratch/packaged"
    run_example_node "$build" "$scratch/built"
    [ "$(cat "$scratch/packaged.status")" = 0 ] ||
        { cat "$scratch/packaged.out"; fail "packaged tallyback: status $(cat "$scratch/packaged.status")"; }
    grep -qx 'User: JOHN DOE' "$scratch/packaged.out" || { cat "$scratch/packaged.out"; fail "no report"; }
    [ "$(stat -c %s "$scratch/packaged/callerlg.dat")" = 132496 ] || fail "callerlg.dat's size"
    head -n 1 "$scratch/packaged.check" | grep -qx 'callerlg.dat: sound: 1001 slots, 1 call stored' ||
        fail "tallyback-stats --check: $(head -n 1 "$scratch/packaged.check")"
    for f in out status check; do
        cmp "$scratch/packaged.$f" "$scratch/built.$f" || fail "packaged and built programs differ: $f"
    done
    diff -r "$scratch/packaged" "$scratch/built" || fail "packaged and built runs left other files"
    echo "package $(basename "$deb"): Depends: $depends"
    ;;
lint)
    need lintian
    need dpkg-shlibdeps
    need cpack
    (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg") \
        > "$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
    deb=$(ls "$scratch"/pkg/*.deb)
    # Errors and warnings fail; the notes of lower levels are shown.
    status=0
    lintian --fail-on error,warning --display-info --pedantic "$deb" > "$scratch/lintian.log" 2>&1 ||
        status=$?
    grep -v 'running with root privileges' "$scratch/lintian.log" || true
    [ "$status" = 0 ] || fail "lintian ended with status $status"
    ! grep -Eq '^[EW]: ' "$scratch/lintian.log" || fail "lintian found errors or warnings"
    echo "lintian $(lintian --version | awk '{ print $2 }'): no error, no warning"
    ;;
hardening)
    need readelf
    need nm
    core=$4
    [ -f "$core" ] || fail "no core library $core"
    # glibc fortifies the printf family through a GCC builtin that clang
    # lacks; with clang only the other fortified calls can be asked for.
    compiler=${5:-GNU}
    for p in tallyback tallyback-stats; do
        bin=$build/$p
        [[ $(elf_type "$bin") == DYN* ]] || fail "$p is not position-independent: $(elf_type "$bin")"
        elf_dynamic "$bin" | grep -Eq '\(FLAGS\) +.*BIND_NOW' || fail "$p: no BIND_NOW"
        elf_dynamic "$bin" | grep -Eq '\(FLAGS_1\) +Flags: .*\bNOW\b.*\bPIE\b' ||
            fail "$p: FLAGS_1 lacks NOW or PIE"
        readelf -lW "$bin" | grep -Eq '^ +GNU_RELRO ' || fail "$p: no GNU_RELRO segment"
        imports=$(elf_imports "$bin")
        grep -qx __stack_chk_fail <<< "$imports" || fail "$p: no stack protector"
        [ "$compiler" != GNU ] || grep -qx __printf_chk <<< "$imports" ||
            fail "$p: printf is not fortified"
    done
    # tallyback: the C++ runtime linked in, the C library shared.
    needed=$(elf_dynamic "$build/tallyback" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    grep -qx libc.so.6 <<< "$needed" || fail "tallyback does not load libc.so.6"
    ! grep -Eq 'libstdc\+\+|libgcc_s' <<< "$needed" || fail "tallyback loads: $needed"
    # The system's own code (the core library, and tallyback-stats, whose C++
    # runtime is shared, so that all it imports is ours) calls only the
    # fortified forms of formatted output and of the string copies.
    own=$( (nm "$core" 2> /dev/null | awk '$1 == "U" { print $2 }'; elf_imports "$build/tallyback-stats") |
        sort -u)
    unfortified_forms='strn?cpy|strn?cat|stpn?cpy|gets'
    [ "$compiler" != GNU ] || unfortified_forms="$unfortified_forms|v?s?n?printf|v?fprintf|v?dprintf"
    unfortified=$(grep -Ex "($unfortified_forms)" <<< "$own" || true)
    [ -z "$unfortified" ] || fail "unfortified calls in the system's code: $unfortified"
    fortified=$(grep -E '^__.*_chk$' <<< "$own" | tr '\n' ' ' || true)
    [ -n "$fortified" ] || fail "no fortified call in the system's code"
    # The compile flags are those dpkg-buildflags gives a package build with
    # every hardening feature (less -g and the path maps, which are no
    # hardening), and a Release build is -O2.
    compiled=$(grep -m 1 '"command": .*src/run/main\.cpp' "$build/compile_commands.json" ||
        fail "no compile command of src/run/main.cpp in $build/compile_commands.json")
    if command -v dpkg-buildflags > /dev/null; then
        for flag in $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) \
            $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS); do
            case $flag in -g | -O2 | -ffile-prefix-map=* | -fdebug-prefix-map=*) continue ;; esac
            [[ " $compiled " == *" $flag "* ]] || fail "src/run/main.cpp is compiled without $flag"
        done
    fi
    if grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
        [[ " $compiled " == *" -O2 "* && " $compiled " != *" -O3 "* ]] ||
            fail "the Release build is not -O2: $compiled"
    fi
    echo "hardened: PIE, BIND_NOW, GNU_RELRO, stack protector; fortified: $fortified"
    ;;
*)
    fail "mode $mode"
    ;;
esac
