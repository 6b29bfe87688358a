#!/usr/bin/env bash
# Runs the Windows tests under Wine against the CUPS test server, then checks
# on the Linux side what their print jobs left at the queues; then runs the
# Windows command line beside the Linux one (cli_under_wine.sh):
#   tests/windows/run.sh BUILD_DIR [NATIVE_BUILD]
# BUILD_DIR holds the two builds of tests/windows (`make test-windows` makes
# them), cross/pw_windows_tests.exe and host/pw_wine_arrivals, and the
# Windows engine, engine/cli/parcelwise-cli.exe (`make windows-cli`), and the
# window, app/app/parcelwise.exe (`make windows-app`), which runs next
# (app_under_wine.sh); last, the installer and the portable zip made from
# them, in a Wine prefix of their own (installer_under_wine.sh);
# NATIVE_BUILD (default build/release) the Linux parcelwise-cli, parcelwise and tests/pw_make_wine_inputs. The Wine prefix
# lives in BUILD_DIR/wineprefix, made on first use (about 20 s) and made again when the test printers' PPDs
# change, since Wine keeps its own copy of each printer's PPD from the day it
# first saw the printer.
#
# Wine's spooler reaches CUPS through libcups, pointed at the private test
# server by CUPS_SERVER; the server is started (tests/printing/cups/
# start-cups.sh) when it is not answering or serves other PPDs than ours.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR [NATIVE_BUILD]}" && pwd)"
native="$(cd "${2:-$root/build/release}" && pwd)"
exe="$build/cross/pw_windows_tests.exe"
arrivals="$build/host/pw_wine_arrivals"
for f in "$exe" "$arrivals" "$build/engine/cli/parcelwise-cli.exe" "$build/app/app/parcelwise.exe" \
  "$native/cli/parcelwise-cli" "$native/app/parcelwise" "$native/tests/pw_make_wine_inputs"; do
  [ -x "$f" ] || { echo "run.sh: $f is missing; build it with 'make test-windows'" >&2; exit 1; }
done

wine="${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
wineserver="${WINESERVER:-$(command -v wineserver || echo "$(dirname "$wine")/wineserver")}"
[ -x "$wine" ] || { echo "run.sh: wine64 not found (install the 'wine64' package)" >&2; exit 1; }

cups_dir="${PW_CUPS_DIR:-/tmp/parcelwise-cups}"
ppds=("$root"/tests/printing/cups/*.ppd)

export CUPS_SERVER="$cups_dir/cups.sock"
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# Wine turns the command line it is given into UTF-16 from the locale's
# encoding: UTF-8, so file names with any character reach the programs.
export LC_ALL=C.UTF-8
# No .NET or HTML engine: nothing here needs them, and a new prefix would
# otherwise offer to download them. No menu builder: it would write menu
# entries and file types for the prefix into the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine's display-less driver: the same screen on every machine, and no
# window turns up on a developer's desktop.
unset DISPLAY WAYLAND_DISPLAY

# One at a time with the CUPS end-to-end tests: they share the queues and
# their output files (the same lock they take). The long-lived processes
# started here (cupsd, Wine's) are not handed the lock (9>&-), so it ends
# with this script.
exec 9>"${TMPDIR:-/tmp}/parcelwise-cups-tests.lock"
flock 9

server_current() {
  lpstat -h "$CUPS_SERVER" -p Thermal-4x6 Office-A4 >/dev/null 2>&1 || return 1
  cmp -s "$cups_dir/ppd/Thermal-4x6.ppd" "$root/tests/printing/cups/thermal-4x6.ppd" &&
    cmp -s "$cups_dir/ppd/Office-A4.ppd" "$root/tests/printing/cups/office-a4.ppd"
}
if ! server_current; then
  PW_CUPS_DIR="$cups_dir" "$root/tests/printing/cups/start-cups.sh" 9>&-
fi

stamp="$(cat "${ppds[@]}" | cksum)"
if [ -d "$WINEPREFIX" ] && [ "$(cat "$WINEPREFIX/.parcelwise-ppds" 2>/dev/null)" != "$stamp" ]; then
  echo "run.sh: the test printers changed; making a new Wine prefix"
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
fi
if [ ! -d "$WINEPREFIX" ]; then
  echo "run.sh: making the Wine prefix $WINEPREFIX"
  timeout --kill-after=10 180 "$wine" wineboot -u >/dev/null 2>&1 9>&-
  echo "$stamp" >"$WINEPREFIX/.parcelwise-ppds"
fi
# Wine's own processes of this prefix (services, explorer) end with it.
trap '"$wineserver" -k 2>/dev/null || true' EXIT

"$arrivals" --prepare "$build/arrivals.state"
rc=0
echo "== Windows tests under Wine ($("$wine" --version 2>/dev/null || echo wine))"
timeout --kill-after=10 300 "$wine" "$exe" 9>&- || rc=1
echo "== What the Windows jobs left at the CUPS queues"
"$arrivals" --state "$build/arrivals.state" --gtest_filter='WineArrivals.*' || rc=1
WINE="$wine" WINESERVER="$wineserver" "$root/tests/windows/cli_under_wine.sh" "$build" "$native" 9>&- || rc=1
WINE="$wine" WINESERVER="$wineserver" "$root/tests/windows/app_under_wine.sh" "$build" "$native" 9>&- || rc=1
"$wineserver" -k 2>/dev/null || true
WINE="$wine" WINESERVER="$wineserver" "$root/tests/windows/installer_under_wine.sh" "$build" 9>&- || rc=1
exit $rc
