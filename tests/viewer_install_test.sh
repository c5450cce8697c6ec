#!/usr/bin/env bash
# The install tree and the Debian package of a built tree.
#   viewer_install_test.sh install|package BUILD_DIR
# Exit 0 when all is in place, 77 (skipped) when the package tools are
# missing, 1 otherwise.
set -euo pipefail
mode=$1
build=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallyback-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

expected_files="bin/tallyback bin/tallyback-stats share/man/man1/tallyback.1 share/man/man1/tallyback-stats.1"

case $mode in
install)
    cmake --install "$build" --prefix "$scratch/prefix" > "$scratch/install.log" ||
        { cat "$scratch/install.log"; fail "cmake --install"; }
    for f in $expected_files; do
        [ -f "$scratch/prefix/$f" ] || fail "missing $f"
    done
    for f in bin/tallyback bin/tallyback-stats; do
        [ -x "$scratch/prefix/$f" ] || fail "$f is not executable"
    done
    out=$("$scratch/prefix/bin/tallyback-stats" --version)
    [ "$out" = "tallyback-stats 1.0.0" ] || fail "installed tallyback-stats says '$out'"
    # The installed tallyback runs: without PCBDAT it ends at once, status 0.
    out=$(cd "$scratch" && env -i TZ=UTC "$scratch/prefix/bin/tallyback")
    case $out in
    *"Environment variable 'pcbdat' not set"*) ;;
    *) fail "installed tallyback printed: $out" ;;
    esac
    extra=$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
    [ "$extra" = "$(echo $expected_files | tr ' ' '\n' | sort | tr '\n' ' ')" ] ||
        fail "installed files: $extra"
    echo "install tree: $expected_files"
    ;;
package)
    command -v dpkg-deb > /dev/null || { echo "dpkg-deb is not installed"; exit 77; }
    command -v cpack > /dev/null || { echo "cpack is not installed"; exit 77; }
    (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg") \
        > "$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
    deb=$(ls "$scratch"/pkg/*.deb 2> /dev/null | head -n 1)
    [ -n "$deb" ] || { cat "$scratch/cpack.log"; fail "no .deb made"; }
    listing=$(dpkg-deb -c "$deb")
    for f in $expected_files; do
        grep -q " \./usr/$f\$" <<< "$listing" || { echo "$listing"; fail "package lacks /usr/$f"; }
    done
    grep -q "^-rwxr-xr-x .* \./usr/bin/tallyback-stats\$" <<< "$listing" ||
        fail "tallyback-stats is not executable in the package"
    [ "$(dpkg-deb -f "$deb" Package)" = tallyback ] || fail "package name"
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q libc6 <<< "$depends" || fail "Depends: $depends"
    grep -q libstdc++6 <<< "$depends" || fail "Depends: $depends"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
    # Unpacked, the programs run.
    dpkg-deb -x "$deb" "$scratch/root"
    out=$("$scratch/root/usr/bin/tallyback-stats" --version)
    [ "$out" = "tallyback-stats 1.0.0" ] || fail "packaged tallyback-stats says '$out'"
    echo "package $(basename "$deb"): Depends: $depends"
    ;;
*)
    fail "mode $mode"
    ;;
esac
