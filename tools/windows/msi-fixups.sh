#!/usr/bin/env bash
# Completes an MSI built by wixl from packaging/windows/parcelwise.wxs with
# what wixl cannot express:
#   tools/windows/msi-fixups.sh PACKAGE.msi
# - the Environment row of the CliOnPath feature, which appends the install
#   folder to the user's PATH and takes it out again on removal, and the two
#   standard actions that apply it;
# - registry values under HKMU with the root that means it (-1): wixl writes
#   4, which no installer knows, and the values would go nowhere.
# Name "=-PATH": set at install, undone at removal, in the user's
# environment; Value "[~];[INSTALLDIR]": after what is there already.
set -euo pipefail
msi="${1:?usage: msi-fixups.sh PACKAGE.msi}"
[ -f "$msi" ] || { echo "msi-fixups.sh: $msi does not exist" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

{
  printf 'Environment\tName\tValue\tComponent_\r\n'
  printf 's72\tl255\tL255\ts72\r\n'
  printf 'Environment\tEnvironment\r\n'
  printf 'CliFolderOnPath\t=-PATH\t[~];[INSTALLDIR]\tCliPath\r\n'
} >"$tmp/Environment.idt"

# The sequence numbers where WiX itself puts the two actions.
msiinfo export "$msi" InstallExecuteSequence >"$tmp/InstallExecuteSequence.idt"
grep -q '^WriteEnvironmentStrings' "$tmp/InstallExecuteSequence.idt" ||
  printf 'WriteEnvironmentStrings\t\t5200\r\nRemoveEnvironmentStrings\t\t3300\r\n' >>"$tmp/InstallExecuteSequence.idt"
msibuild "$msi" -i "$tmp/Environment.idt" -i "$tmp/InstallExecuteSequence.idt" \
  -q "UPDATE \`Registry\` SET \`Root\` = -1 WHERE \`Root\` = 4"
roots=$(msiinfo export "$msi" Registry | awk -F'\t' 'NR > 3 { print $2 }' | sort -u | tr '\n' ' ')
[ "$roots" = "-1 " ] || { echo "msi-fixups.sh: registry roots '$roots' in $msi, not HKMU (-1) alone" >&2; exit 1; }
