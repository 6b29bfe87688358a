#!/usr/bin/env bash
# The portable build: both programs and a note in one zip, folder
# Parcelwise-VERSION inside, for machines where nothing may be installed:
#   tools/windows/build-portable.sh STAGEDIR VERSION OUT.zip
# Written beside OUT.zip and moved over it when whole.
set -euo pipefail
stage="${1:?usage: build-portable.sh STAGEDIR VERSION OUT.zip}"
version="${2:?usage: build-portable.sh STAGEDIR VERSION OUT.zip}"
out="${3:?usage: build-portable.sh STAGEDIR VERSION OUT.zip}"
for f in parcelwise.exe parcelwise-cli.exe LICENSE.txt README.txt; do
  [ -f "$stage/$f" ] || { echo "build-portable.sh: $stage/$f is missing" >&2; exit 1; }
done
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dir="$tmp/Parcelwise-$version"
mkdir "$dir"
cp "$stage"/parcelwise.exe "$stage"/parcelwise-cli.exe "$stage"/LICENSE.txt "$stage"/README.txt "$dir/"
# Windows line ends: Notepad on older Windows shows a text file with bare
# \n as one line.
sed 's/$/\r/' >"$dir/PORTABLE.txt" <<TXT
Parcelwise $version, portable

parcelwise.exe is the window, parcelwise-cli.exe the command line. Nothing
needs installing: unpack the folder anywhere, a USB stick included, and run
parcelwise.exe.

Where the settings live
- With a file named "portable" (no extension, empty is fine) in this folder,
  beside parcelwise.exe, the settings stay here too, in Parcelwise.ini, and
  travel with the folder. Create it with: type nul > portable
- Without it, the settings go where the installed program keeps them, under
  your user profile: %APPDATA%\\Parcelwise\\Parcelwise.ini.

To install Parcelwise with a Start menu entry and "Open with" for PDF files,
use Parcelwise-$version-x64.msi instead.
TXT
(cd "$tmp" && python3 -m zipfile -c "$out.part" "Parcelwise-$version") ||
  { rm -f "$out.part"; echo "build-portable.sh: cannot write $out.part" >&2; exit 1; }
mv -f "$out.part" "$out"
