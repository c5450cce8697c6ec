#!/usr/bin/env bash
# Makes the release files and checks them as a packager would:
#   - the source tarball, tallyback-VERSION.tar.gz, holds what the repository
#     holds (in a git checkout: exactly its files) and nothing a build made;
#   - unpacked in a scratch folder, it builds with the README's demo command,
#     which runs the example node;
#   - the Debian package made from that build is checked by lintian, unpacked
#     and run, and the hardening of its programs is read from the binaries.
# The tarball and the .deb are left in the output folder.
# Usage: scripts/release.sh [OUTPUT_DIR]   (default build/release-files)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages cmake g++ make faketime binutils dpkg-dev lintian

out=$(realpath -m "${1:-build/release-files}")
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"

echo "== Source tarball"
cmake -S . -B "$out/config" -DTALLYBACK_TESTS=OFF > "$out/config.log" ||
    { cat "$out/config.log"; fail "cmake"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/config/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $out/config/CMakeCache.txt"
name=tallyback-$version
(cd "$out" && cpack --config "$out/config/CPackSourceConfig.cmake" -B "$out") \
    > "$out/cpack-source.log" 2>&1 || { cat "$out/cpack-source.log"; fail "cpack (source)"; }
tarball=$out/$name.tar.gz
[ -f "$tarball" ] || { cat "$out/cpack-source.log"; fail "no $name.tar.gz"; }
rm -rf "$out/config" "$out/_CPack_Packages"

tar -tzf "$tarball" | grep -v '/$' | LC_ALL=C sort > "$out/tarball-files"
! grep -v "^$name/" "$out/tarball-files" || fail "entries outside $name/"
! grep -E "^$name/(build[^/]*|out|\.git)(/|$)" "$out/tarball-files" ||
    fail "the tarball holds what a build or git made"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git ls-files | sed "s|^|$name/|" | LC_ALL=C sort > "$out/repository-files"
    diff "$out/repository-files" "$out/tarball-files" ||
        fail "the tarball's files are not the repository's (< repository only, > tarball only)"
fi
echo "$(basename "$tarball"): $(wc -l < "$out/tarball-files") files, $(stat -c %s "$tarball") bytes"

echo "== Built from the unpacked tarball with the README's demo command"
scratch=$out/scratch
mkdir -p "$scratch"
tar -xzf "$tarball" -C "$scratch"
tree=$scratch/$name
status=0
bash "$tree/scripts/demo.sh" > "$out/demo.log" 2>&1 || status=$?
[ "$status" = 0 ] || { cat "$out/demo.log"; fail "demo.sh ended with status $status"; }
grep -qx '== tallyback exit status: 0' "$out/demo.log" || { cat "$out/demo.log"; fail "the demo's run failed"; }
grep -qx 'User: JOHN DOE' "$out/demo.log" || { cat "$out/demo.log"; fail "the demo printed no report"; }
release=$tree/build/release
echo "built in $release; the example node's run ended with status 0"

echo "== Debian package of that build"
for mode in package lint hardening; do
    bash "$tree/tests/package_test.sh" "$mode" "$release" "$version" "$release/libtallyback_core.a"
done
(cd "$out" && cpack -G DEB --config "$release/CPackConfig.cmake" -B "$out") \
    > "$out/cpack-deb.log" 2>&1 || { cat "$out/cpack-deb.log"; fail "cpack -G DEB"; }
rm -rf "$out/_CPack_Packages"
echo "release files in $out:"
(cd "$out" && ls -l -- *.tar.gz *.deb)
