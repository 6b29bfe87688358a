#!/usr/bin/env bash
# The Windows installer and the portable zip under Wine:
#   tests/windows/installer_under_wine.sh WIN_BUILD
# Called by run.sh (after the window's own checks); needs the programs of
# `make windows-app`. Builds the package from them into
# WIN_BUILD/installer-test/out (tools/windows/build-installer.sh) and a second
# one a patch version higher, then, in a Wine prefix no program has run in:
#
#   signed     with CI=true (or PW_TEST_SIGN=1) a throwaway self-signed
#              certificate is made and every .exe and .msi is signed with
#              it; osslsigncode verify must accept each signature, and
#              refuse the unsigned build; without it the build must say
#              "unsigned"
#   tables     msiinfo lists the package's tables into the log; the upgrade
#              code and the per-user default are the package's
#   install    msiexec /i /qn: the files (as staged) in
#              %LOCALAPPDATA%\Programs\Parcelwise, the Start menu shortcut,
#              one Apps & features entry with version, publisher and icon,
#              "Open with" for .pdf without taking the .pdf default, and the
#              folder not on the PATH (opt-in)
#   run        the installed parcelwise-cli.exe --version and the installed
#              window (--screenshot, with the sample queued, which also
#              writes the user's settings) from the install folder
#   portable   the zip's parcelwise.exe with a `portable` file beside it
#              keeps its settings there, not in the user's profile
#   upgrade    the higher version with ADDLOCAL=ALL replaces the first in
#              place: one entry, the new version, the settings as they
#              were, the folder now on the user's PATH
#   uninstall  msiexec /x /qn removes every file, shortcut and registry
#              value it wrote, the PATH entry too, and leaves the settings
#   machine    with ALLUSERS=1 it installs into Program Files and the
#              machine's hive, and is removed from there
#
# Wine's installer turns ALLUSERS=2 into 1 whatever the user's rights (its
# msi_adjust_privilege_properties), so the package's per-user default
# (ALLUSERS=2 with MSIINSTALLPERUSER=1, what Windows installs per-user) is
# asked for here with ALLUSERS=0, which Wine installs per-user; so is the
# removal, which Wine would otherwise look for in the machine's hive and
# Program Files, find nothing there and still report success. Wine also
# writes every product's Apps & features entry under HKLM, per-user ones
# included, so the entry is looked up in HKCU and then HKLM.
# Prints one line per check and exits non-zero when any failed.
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?usage: installer_under_wine.sh WIN_BUILD}" && pwd)"
wine="${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
wineserver="${WINESERVER:-$(command -v wineserver || echo "$(dirname "$wine")/wineserver")}"
work="$build/installer-test"
template="$build/installer-wineprefix-template"

failures=0
checks=0
pass() { checks=$((checks + 1)); printf '  ok    %s\n' "$*"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); printf '  FAIL  %s\n' "$*"; }
finish() {
  echo "== the installer under Wine: $((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
  exit
}

echo "== the installer and the portable zip under Wine"
rm -rf "$work"
mkdir -p "$work"

# --- build, signed in CI with a certificate made here and thrown away ----
signing=no
if [ "${CI:-}" = true ] || [ "${PW_TEST_SIGN:-}" = 1 ]; then
  signing=yes
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Parcelwise test signing" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.log" &&
    openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/test.pfx" \
      -passout pass:throwaway 2>>"$work/openssl.log" ||
    { fail "a test certificate: $(tail -n 2 "$work/openssl.log" | tr '\n' ' ')"; finish; }
  export PW_SIGN_PFX="$work/test.pfx" PW_SIGN_PASSWORD=throwaway
  unset PW_SIGN_TIMESTAMP_URL
else
  unset PW_SIGN_PFX PW_SIGN_PASSWORD
fi
t0=$SECONDS
if ! "$root/tools/windows/build-installer.sh" "$build" "$work/out" >"$work/build.log" 2>&1; then
  fail "build: $(tail -n 3 "$work/build.log" | tr '\n' ' ')"
  finish
fi
msi=$(ls "$work"/out/Parcelwise-*-x64.msi)
zip=$(ls "$work"/out/Parcelwise-*-x64-portable.zip)
version=${msi##*/Parcelwise-}
version=${version%-x64.msi}
next="${version%.*}.$((${version##*.} + 1))"
next_msi="$work/next/Parcelwise-$next-x64.msi"
mkdir -p "$work/next"
stage="$work/out/installer/stage"
if "$root/tools/windows/build-msi.sh" "$stage" "$next" "$next_msi" >>"$work/build.log" 2>&1 &&
   "$root/tools/windows/sign.sh" "$next_msi" >>"$work/build.log" 2>&1; then
  pass "build: ${msi##*/} ($(stat -c %s "$msi") bytes), ${zip##*/} ($(stat -c %s "$zip") bytes) and $next, in $((SECONDS - t0)) s"
else
  fail "build of $next: $(tail -n 3 "$work/build.log" | tr '\n' ' ')"
  finish
fi

# --- what the programs carry ------------------------------------------------
# The version resource with the project's version, and the icon: the .ico's
# 256-pixel image, stored as PNG, is found whole in the program.
for f in parcelwise.exe parcelwise-cli.exe; do
  if python3 - "$stage/$f" "$version" "$root/packaging/windows/parcelwise.ico" <<'PY'
import sys
exe, version, ico = open(sys.argv[1], 'rb').read(), sys.argv[2], open(sys.argv[3], 'rb').read()
png = ico[ico.index(b'\x89PNG'):ico.index(b'IEND') + 8]
for key in ('FileVersion', 'ProductVersion'):
    assert (key + '\0').encode('utf-16le') in exe, key
    assert (version + '\0').encode('utf-16le') in exe, version
assert png in exe, 'icon'
PY
  then pass "resources: $f has its version resource ($version) and the icon"
  else fail "resources: $f lacks the version resource or the icon"; fi
done

# --- signatures -----------------------------------------------------------
mkdir -p "$work/unzipped"
(cd "$work/unzipped" && python3 -m zipfile -e "$zip" .)
zipped_exes=("$work"/unzipped/Parcelwise-"$version"/*.exe)
if [ "$signing" = yes ]; then
  for f in "$stage/parcelwise.exe" "$stage/parcelwise-cli.exe" "${zipped_exes[@]}" "$msi" "$next_msi"; do
    if osslsigncode verify -CAfile "$work/cert.pem" -in "$f" >"$work/verify.log" 2>&1; then
      pass "signed: ${f#"$work"/} verifies"
    else
      fail "signed: ${f#"$work"/}: $(grep -v '^$' "$work/verify.log" | tail -n 2 | tr '\n' ' ')"
    fi
  done
  if osslsigncode verify -CAfile "$work/cert.pem" -in "$build/engine/cli/parcelwise-cli.exe" >/dev/null 2>&1; then
    fail "signed: the unsigned build's parcelwise-cli.exe passes osslsigncode verify"
  else
    pass "signed: the unsigned build's parcelwise-cli.exe is refused"
  fi
else
  n=$(grep -c 'is unsigned' "$work/build.log")
  if [ "$n" = 4 ]; then pass "unsigned: the build says so for both programs and both packages"
  else fail "unsigned: the build says so $n times, not 4"; fi
fi

# --- the package's tables ---------------------------------------------------
{
  echo "== msiinfo tables ${msi##*/}"
  msiinfo tables "$msi"
  for t in Property Feature Component Directory File Registry Shortcut Environment Upgrade CustomAction; do
    echo "== $t"
    msiinfo export "$msi" "$t"
  done
} >"$work/tables.log" 2>&1
echo "   the package's tables: $work/tables.log"
sed 's/^/    /' "$work/tables.log"
props=$(msiinfo export "$msi" Property)
if grep -q $'^UpgradeCode\t{4F1DC75F-F826-4CB4-A127-631F3A07ECEC}' <<<"$props" &&
   grep -q $'^ALLUSERS\t2' <<<"$props" && grep -q $'^MSIINSTALLPERUSER\t1' <<<"$props" &&
   grep -q $'^ProductVersion\t'"$version" <<<"$props"; then
  pass "tables: version $version, the fixed upgrade code, per-user by default"
else
  fail "tables: the Property table lacks the version, upgrade code or per-user default"
fi

# --- a prefix no program has run in ----------------------------------------
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The window wants a display: a private Xvfb, under which Wine runs from
# the start.
"$wineserver" -k 2>/dev/null || true
display=
for n in $(seq 121 150); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then display=$n; break; fi
  kill "$xvfb_pid" 2>/dev/null
done
[ -n "$display" ] || { fail "Xvfb did not start"; finish; }
export DISPLAY=":$display"
trap '"$wineserver" -k 2>/dev/null; kill "$xvfb_pid" 2>/dev/null' EXIT
# Made once per build folder with wineboot and copied: a copy costs seconds,
# a new prefix half a minute.
t0=$SECONDS
if [ ! -f "$template/system.reg" ]; then
  rm -rf "$template"
  WINEPREFIX="$template" timeout --kill-after=10 180 "$wine" wineboot -i >/dev/null 2>&1
  WINEPREFIX="$template" "$wineserver" -w
fi
cp -a "$template" "$WINEPREFIX" || { fail "cannot copy the Wine prefix $template"; finish; }
echo "   a fresh Wine prefix in $((SECONDS - t0)) s"

user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | grep -v /Public/ | head -n1)
user_dir=${user_dir%/AppData/Local}
install_dir="$user_dir/AppData/Local/Programs/Parcelwise"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Parcelwise.lnk"
settings="$user_dir/AppData/Roaming/Parcelwise/Parcelwise.ini"
installed=(parcelwise.exe parcelwise-cli.exe LICENSE.txt README.txt)

reg_query() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
# The Apps & features entries named Parcelwise, as "KEY|VERSION|PUBLISHER".
arp_entries() {
  local hive key
  for hive in HKCU HKLM; do
    reg_query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s | awk -v hive="$hive" '
      /^HKEY_/ { if (name == "Parcelwise") print key "|" ver "|" pub; key = $0; name = ver = pub = "" }
      $1 == "DisplayName" { name = substr($0, index($0, "REG_SZ") + 10) }
      $1 == "DisplayVersion" { ver = substr($0, index($0, "REG_SZ") + 10) }
      $1 == "Publisher" { pub = substr($0, index($0, "REG_SZ") + 10) }
      END { if (name == "Parcelwise") print key "|" ver "|" pub }'
  done
}
user_path() { reg_query 'HKCU\Environment' /v PATH | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'; }
win_install_dir='C:\users\'"${user_dir##*/}"'\AppData\Local\Programs\Parcelwise\'
pdf_default_before=$(reg_query 'HKCR\.pdf' /ve)

msiexec() {
  local log="$1"; shift
  timeout --kill-after=10 180 "$wine" msiexec "$@" /qn /l*v "$(winepath -w "$log" 2>/dev/null)" >/dev/null 2>&1
}

# --- install ----------------------------------------------------------------
echo "-- install ${msi##*/} (ALLUSERS=0: see the header)"
t0=$SECONDS
msiexec "$work/install.log" /i "$(winepath -w "$msi")" ALLUSERS=0
rc=$?
if [ "$rc" = 0 ]; then pass "install: exit 0 in $((SECONDS - t0)) s"; else fail "install: exit $rc (log $work/install.log)"; fi
same=yes
for f in "${installed[@]}"; do cmp -s "$stage/$f" "$install_dir/$f" || same=no; done
if [ "$same" = yes ]; then pass "files: ${installed[*]} in ${install_dir#"$WINEPREFIX"/}"
else fail "files: ${install_dir#"$WINEPREFIX"/} holds '$(ls "$install_dir" 2>/dev/null | tr '\n' ' ')'"; fi
if [ -f "$shortcut" ] && grep -aq 'parcelwise.exe' "$shortcut"; then pass "shortcut: Start menu Parcelwise.lnk to parcelwise.exe"
else fail "shortcut: no Start menu Parcelwise.lnk to parcelwise.exe"; fi
entries=$(arp_entries)
if [ "$(grep -c . <<<"$entries")" = 1 ] && [[ "$entries" == *"|$version|Parcelwise developers" ]]; then
  pass "Apps & features: one entry, $version, Parcelwise developers (${entries%%|*})"
else
  fail "Apps & features: '$(tr '\n' ';' <<<"$entries")'"
fi
icon=$(reg_query 'HKCU\Software\Microsoft\Installer\Products' /s | sed -n 's/^ *ProductIcon *REG_SZ *//p')
icon_unix=$(winepath -u "$icon" 2>/dev/null)
if [ -n "$icon" ] && cmp -s "$icon_unix" "$root/packaging/windows/parcelwise.ico"; then pass "Apps & features: the icon ($icon)"
else fail "Apps & features: icon '$icon' is not the program's"; fi
progids=$(reg_query 'HKCU\Software\Classes\.pdf\OpenWithProgids')
supported=$(reg_query 'HKCU\Software\Classes\Applications\parcelwise.exe\SupportedTypes')
command=$(reg_query 'HKCU\Software\Classes\Parcelwise.pdf\shell\open\command' /ve)
if grep -q 'Parcelwise.pdf' <<<"$progids" && grep -q '\.pdf' <<<"$supported" &&
   grep -qF "\"${win_install_dir}parcelwise.exe\" \"%1\"" <<<"$command" &&
   [ "$(reg_query 'HKCR\.pdf' /ve)" = "$pdf_default_before" ]; then
  pass "Open with: .pdf lists Parcelwise.pdf and parcelwise.exe, the .pdf default left as it was"
else
  fail "Open with: OpenWithProgids '$(tr '\n' ' ' <<<"$progids")', command '$(tr '\n' ' ' <<<"$command")'"
fi
if [[ "$(user_path)" == *Parcelwise* ]]; then fail "PATH: holds the folder without being asked: $(user_path)"
else pass "PATH: left alone by default"; fi

# --- the installed programs -------------------------------------------------
echo "-- the installed programs, from the install folder"
out=$(cd "$install_dir" && timeout --kill-after=5 60 "$wine" ./parcelwise-cli.exe --version 2>&1 | tr -d '\r')
if grep -q "$version" <<<"$out"; then pass "parcelwise-cli.exe --version: $(head -n1 <<<"$out")"
else fail "parcelwise-cli.exe --version: '$out'"; fi
mkdir -p "$work/run"
cp "$root/examples/sample-orders.pdf" "$work/run/"
t0=$SECONDS
(cd "$work/run" && timeout --kill-after=5 180 "$wine" "$install_dir/parcelwise.exe" --screenshot installed.png \
  sample-orders.pdf) >"$work/run/installed.log" 2>&1
rc=$?
# The page with its label crop drawn: the crop's colour (app/platform/theme.h).
read -r _ _ distinct label < <([ -s "$work/run/installed.png" ] &&
  "$root/tests/windows/png_colours.py" "$work/run/installed.png" '#16a34a')
if [ "$rc" = 0 ] && [ "${distinct:-0}" -gt 100 ] && [ "${label:-0}" -gt 0 ]; then
  pass "parcelwise.exe --screenshot: exit 0, $distinct colours, label crop $label px, in $((SECONDS - t0)) s"
else
  fail "parcelwise.exe --screenshot: exit $rc, '${distinct:-no picture}': $(tail -n 2 "$work/run/installed.log" | tr '\n' ' ')"
fi
if grep -q 'sample-orders.pdf' "$settings" 2>/dev/null; then pass "settings: the window wrote ${settings#"$WINEPREFIX"/}"
else fail "settings: no ${settings#"$WINEPREFIX"/} naming the queued file"; fi
cp "$settings" "$work/settings.before" 2>/dev/null

# --- the portable zip --------------------------------------------------------
echo "-- the portable zip"
portable_dir="$WINEPREFIX/drive_c/Portable/Parcelwise-$version"
mkdir -p "$WINEPREFIX/drive_c/Portable"
cp -r "$work/unzipped/Parcelwise-$version" "$WINEPREFIX/drive_c/Portable/"
: >"$portable_dir/portable"
(cd "$work/run" && timeout --kill-after=5 180 "$wine" "$portable_dir/parcelwise.exe" --screenshot portable.png \
  sample-orders.pdf) >"$work/run/portable.log" 2>&1
rc=$?
if [ "$rc" = 0 ] && grep -q 'sample-orders.pdf' "$portable_dir/Parcelwise.ini" 2>/dev/null &&
   cmp -s "$settings" "$work/settings.before"; then
  pass "portable: settings in Parcelwise.ini beside parcelwise.exe, the user's left as they were"
else
  fail "portable: exit $rc, beside it '$(ls "$portable_dir" | tr '\n' ' ')'"
fi

# --- upgrade ------------------------------------------------------------------
echo "-- upgrade to $next with the CliOnPath feature"
t0=$SECONDS
msiexec "$work/upgrade.log" /i "$(winepath -w "$next_msi")" ALLUSERS=0 ADDLOCAL=ALL
rc=$?
entries=$(arp_entries)
if [ "$rc" = 0 ] && [ "$(grep -c . <<<"$entries")" = 1 ] && [[ "$entries" == *"|$next|"* ]]; then
  pass "upgrade: exit 0 in $((SECONDS - t0)) s, one entry, now $next"
else
  fail "upgrade: exit $rc, entries '$(tr '\n' ';' <<<"$entries")' (log $work/upgrade.log)"
fi
same=yes
for f in "${installed[@]}"; do cmp -s "$stage/$f" "$install_dir/$f" || same=no; done
if [ "$same" = yes ] && [ -f "$shortcut" ]; then pass "upgrade: the files and the shortcut in place"
else fail "upgrade: the install folder holds '$(ls "$install_dir" 2>/dev/null | tr '\n' ' ')'"; fi
settings_kept() {
  if [ ! -f "$work/settings.before" ]; then fail "$1: no settings to compare (the window wrote none)"
  elif cmp -s "$settings" "$work/settings.before"; then pass "$1: the user's settings as they were"
  else fail "$1: the user's settings changed or went"; fi
}
settings_kept upgrade
if [[ ";$(user_path);" == *";${win_install_dir%\\};"* || ";$(user_path);" == *";$win_install_dir;"* ]]; then
  pass "PATH: the folder added with CliOnPath ($(user_path))"
else
  fail "PATH: '$(user_path)' lacks $win_install_dir"
fi

# --- uninstall ----------------------------------------------------------------
echo "-- uninstall"
t0=$SECONDS
msiexec "$work/uninstall.log" /x "$(winepath -w "$next_msi")" ALLUSERS=0
rc=$?
if [ "$rc" = 0 ]; then pass "uninstall: exit 0 in $((SECONDS - t0)) s"; else fail "uninstall: exit $rc (log $work/uninstall.log)"; fi
left=$( { [ -e "$install_dir" ] && find "$install_dir"; [ -e "$shortcut" ] && echo "$shortcut"; } | sed "s|$WINEPREFIX/||")
if [ -z "$left" ]; then pass "uninstall: the install folder and the shortcut are gone"
else fail "uninstall: left $(tr '\n' ' ' <<<"$left")"; fi
left=
for k in 'HKCU\Software\Classes\Parcelwise.pdf' 'HKCU\Software\Classes\Applications\parcelwise.exe' \
         'HKCU\Software\Parcelwise'; do
  reg_query "$k" >/dev/null && left+="$k "
done
reg_query 'HKCU\Software\Classes\.pdf\OpenWithProgids' | grep -q Parcelwise && left+="OpenWithProgids\\Parcelwise.pdf "
[ -n "$(arp_entries)" ] && left+="the Apps & features entry "
[[ "$(user_path)" == *Parcelwise* ]] && left+="PATH=$(user_path) "
if [ -z "$left" ]; then pass "uninstall: no registry value, entry or PATH part of Parcelwise's is left"
else fail "uninstall: left $left"; fi
settings_kept uninstall

# --- per machine ----------------------------------------------------------------
echo "-- for every user (ALLUSERS=1)"
machine_dir="$WINEPREFIX/drive_c/Program Files/Parcelwise"
msiexec "$work/machine.log" /i "$(winepath -w "$msi")" ALLUSERS=1
rc=$?
if [ "$rc" = 0 ] && [ -f "$machine_dir/parcelwise.exe" ] &&
   reg_query 'HKLM\Software\Classes\.pdf\OpenWithProgids' | grep -q Parcelwise.pdf &&
   ! reg_query 'HKCU\Software\Classes\Parcelwise.pdf' >/dev/null; then
  pass "per machine: into Program Files, \"Open with\" in the machine's hive"
else
  fail "per machine: exit $rc, Program Files holds '$(ls "$machine_dir" 2>/dev/null | tr '\n' ' ')' (log $work/machine.log)"
fi
msiexec "$work/machine-uninstall.log" /x "$(winepath -w "$msi")" ALLUSERS=1
rc=$?
if [ "$rc" = 0 ] && [ ! -e "$machine_dir" ] && ! reg_query 'HKLM\Software\Classes\Parcelwise.pdf' >/dev/null &&
   [ -z "$(arp_entries)" ]; then
  pass "per machine: removed, folder, registry and entry"
else
  fail "per machine: removal exit $rc, left '$(ls "$machine_dir" 2>/dev/null | tr '\n' ' ')' (log $work/machine-uninstall.log)"
fi

finish
