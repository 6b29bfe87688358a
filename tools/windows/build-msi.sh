#!/usr/bin/env bash
# The Windows installer from a staged folder (build-installer.sh makes it:
# parcelwise.exe, parcelwise-cli.exe, LICENSE.txt, README.txt,
# parcelwise.ico):
#   tools/windows/build-msi.sh STAGEDIR VERSION OUT.msi
# wixl builds packaging/windows/parcelwise.wxs, msi-fixups.sh completes it.
# Written beside OUT.msi and moved over it when whole, so a failed build
# leaves an earlier package as it was. Does not sign.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
stage="${1:?usage: build-msi.sh STAGEDIR VERSION OUT.msi}"
version="${2:?usage: build-msi.sh STAGEDIR VERSION OUT.msi}"
out="${3:?usage: build-msi.sh STAGEDIR VERSION OUT.msi}"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  { echo "build-msi.sh: '$version' is not a version of the form 1.2.3" >&2; exit 1; }
for f in parcelwise.exe parcelwise-cli.exe LICENSE.txt README.txt parcelwise.ico; do
  [ -f "$stage/$f" ] || { echo "build-msi.sh: $stage/$f is missing" >&2; exit 1; }
done
command -v wixl >/dev/null || { echo "build-msi.sh: wixl is missing (make deps)" >&2; exit 1; }
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
tmp="$out.part"
# wixl takes the files' paths relative to where it runs.
(cd "$stage" && wixl --arch x64 -D Version="$version" -D BinDir=. -D DocDir=. -D IconFile=parcelwise.ico \
  -o "$tmp" "$root/packaging/windows/parcelwise.wxs") ||
  { rm -f "$tmp"; echo "build-msi.sh: wixl failed on packaging/windows/parcelwise.wxs" >&2; exit 1; }
"$root/tools/windows/msi-fixups.sh" "$tmp" || { rm -f "$tmp"; exit 1; }
mv -f "$tmp" "$out"
