#!/usr/bin/env bash
# What sellers download for Windows, from the two Windows builds:
#   tools/windows/build-installer.sh WIN_BUILD [OUTDIR]
# takes WIN_BUILD/app/app/parcelwise.exe and
# WIN_BUILD/engine/cli/parcelwise-cli.exe (make windows-app), strips them
# into OUTDIR/installer/stage with the licence, the README as text and the
# icon, signs them (sign.sh: only with a certificate), and writes
#   OUTDIR/Parcelwise-VERSION-x64.msi           (build-msi.sh, then signed)
#   OUTDIR/Parcelwise-VERSION-x64-portable.zip  (build-portable.sh)
# OUTDIR is WIN_BUILD unless given.
# VERSION is the project's, as the engine's build configured it; the
# programs carry the same in their version resource.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?usage: build-installer.sh WIN_BUILD [OUTDIR]}" && pwd)"
out="${2:-$build}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
app="$build/app/app/parcelwise.exe"
cli="$build/engine/cli/parcelwise-cli.exe"
for f in "$app" "$cli"; do
  [ -f "$f" ] || { echo "build-installer.sh: $f is missing; build it with 'make windows-app'" >&2; exit 1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/engine/CMakeCache.txt")
[ -n "$version" ] || { echo "build-installer.sh: no project version in $build/engine/CMakeCache.txt" >&2; exit 1; }

stage="$out/installer/stage"
rm -rf "$stage"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/parcelwise.exe" "$app"
x86_64-w64-mingw32-strip -o "$stage/parcelwise-cli.exe" "$cli"
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
sed 's/$/\r/' "$root/README.md" >"$stage/README.txt"
cp "$root/packaging/windows/parcelwise.ico" "$stage/"
"$root/tools/windows/sign.sh" "$stage/parcelwise.exe" "$stage/parcelwise-cli.exe"

msi="$out/Parcelwise-$version-x64.msi"
zip="$out/Parcelwise-$version-x64-portable.zip"
# Built and signed in installer/, then moved: a failed build or signature
# leaves an earlier package as it was.
"$root/tools/windows/build-msi.sh" "$stage" "$version" "$out/installer/${msi##*/}"
"$root/tools/windows/sign.sh" "$out/installer/${msi##*/}"
mv -f "$out/installer/${msi##*/}" "$msi"
"$root/tools/windows/build-portable.sh" "$stage" "$version" "$zip"
for f in "$msi" "$zip" "$stage/parcelwise.exe" "$stage/parcelwise-cli.exe"; do
  printf 'build-installer.sh: %s (%s bytes)\n' "${f#"$out"/}" "$(stat -c %s "$f")"
done
