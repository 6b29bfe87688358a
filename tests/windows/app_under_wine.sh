#!/usr/bin/env bash
# parcelwise.exe, the window, under Wine on a virtual display (Xvfb), beside
# the Linux build's window on Qt's offscreen platform:
#   tests/windows/app_under_wine.sh WIN_BUILD NATIVE_BUILD
# Called by run.sh, which holds the CUPS tests' lock, has set up the Wine
# prefix (WINEPREFIX and the rest) and the test print server (CUPS_SERVER).
#
#   static    the .exe imports no MinGW runtime or Qt DLL
#   picture   with the sample queued, the window draws the page with its
#             label and invoice crops and the split line: the crops' and
#             the line's colours cover about as many pixels as in the Linux
#             build's picture (docs/screenshot.png); written to
#             WIN_BUILD/app-compare/screenshot.png
#   split     a copy of the sample named in Devanagari with a character
#             outside the Basic Multilingual Plane, queued on the command
#             line and split through the window's own controls (the hidden
#             --split-to hook) into a folder named alike: labels.pdf and
#             invoices.pdf land there, rendered pixel-identical to what the
#             Linux window writes from the same file
#   print     in the same run, the labels printed through the window's print
#             dialog to the thermal queue via Wine's spooler: the dialog
#             offers both CUPS test queues, and pw_wine_arrivals checks the
#             sheets that reached CUPS
# Two runs of the .exe in all: each start of a Qt program under Wine costs
# seconds. Prints one line per check and exits non-zero when any failed.
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?usage: app_under_wine.sh WIN_BUILD NATIVE_BUILD}" && pwd)"
native="$(cd "${2:?usage: app_under_wine.sh WIN_BUILD NATIVE_BUILD}" && pwd)"
wine="${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
wineserver="${WINESERVER:-$(command -v wineserver || echo "$(dirname "$wine")/wineserver")}"
win_app="$build/app/app/parcelwise.exe"
linux_app="$native/app/parcelwise"
arrivals="$build/host/pw_wine_arrivals"
: "${WINEPREFIX:?run by tests/windows/run.sh}" "${CUPS_SERVER:?run by tests/windows/run.sh}"
for f in "$win_app" "$linux_app"; do
  [ -x "$f" ] || { echo "app_under_wine.sh: $f is missing; build it with 'make test-windows'" >&2; exit 1; }
done

work="$build/app-compare"
rm -rf "$work"
mkdir -p "$work/in" "$work/linux" "$work/windows"
odd_name="ऑर्डर-📦"
odd_dir="परिणाम-📦"
cp "$root/examples/sample-orders.pdf" "$work/in/$odd_name.pdf"
# Both windows start from their defaults, not from settings a user or an
# earlier run left: the Linux one keeps its preferences under a home of its
# own here, the Windows one in the Wine prefix's AppData, cleared.
export XDG_CONFIG_HOME="$work/linux-config"
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Parcelwise

failures=0
checks=0
pass() { checks=$((checks + 1)); printf '  ok    %s\n' "$*"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); printf '  FAIL  %s\n' "$*"; }

echo "== parcelwise.exe (the window) under Wine beside the Linux build"
dlls=$(x86_64-w64-mingw32-objdump -p "$win_app" | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')
if echo "$dlls" | grep -qiE 'libstdc|libgcc|winpthread|qt6'; then
  fail "static: parcelwise.exe imports $dlls"
else
  pass "static: no MinGW runtime or Qt DLL among its $(echo "$dlls" | wc -w) imports"
fi

# The window wants a display: a private Xvfb of the Linux screenshot's size.
# Wine's server is started again under it (run.sh's earlier steps ran on
# Wine's display-less driver) and stays up for both runs.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
display=
for n in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then display=$n; break; fi
  kill "$xvfb_pid" 2>/dev/null
done
[ -n "$display" ] || { fail "Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
"$wineserver" -p

echo "-- the window with the sample queued"
t0=$SECONDS
(cd "$work/windows" && timeout --kill-after=5 180 "$wine" "$win_app" --screenshot screenshot.png \
  "../in/$odd_name.pdf") >"$work/screenshot.log" 2>&1
rc=$?
cp -f "$work/windows/screenshot.png" "$work/screenshot.png" 2>/dev/null
if [ "$rc" != 0 ] || [ ! -s "$work/screenshot.png" ]; then
  fail "picture: exit $rc, $(tail -n 3 "$work/screenshot.log" | tr '\n' ' ')"
else
  # Label crop, invoice crop, split line; the window's own colours
  # (app/platform/theme.h), drawn without smoothing.
  colours=('#16a34a' '#2563eb' '#dc2626')
  read -r _ _ _ l_label l_invoice l_cut < <("$root/tests/windows/png_colours.py" "$root/docs/screenshot.png" "${colours[@]}")
  read -r w h distinct w_label w_invoice w_cut < <("$root/tests/windows/png_colours.py" "$work/screenshot.png" "${colours[@]}")
  # Fonts and the widgets' style differ from the Linux picture, the page
  # and its marks do not: each mark within half and twice the Linux count.
  within() { [ "$2" -gt 0 ] && [ $(($1 * 2)) -ge "$2" ] && [ "$1" -le $(($2 * 2)) ]; }
  what="${w}x$h, $distinct colours; label crop $w_label px (Linux $l_label), invoice crop $w_invoice ($l_invoice), split line $w_cut ($l_cut)"
  if [ "$distinct" -gt 100 ] && within "$w_label" "$l_label" && within "$w_invoice" "$l_invoice" && within "$w_cut" "$l_cut"; then
    pass "picture: $what, in $((SECONDS - t0)) s"
  else
    fail "picture: $what"
  fi
fi

echo "-- split through the window, then print the labels, for $odd_name.pdf"
(cd "$work/linux" && QT_QPA_PLATFORM=offscreen timeout --kill-after=5 60 "$linux_app" "../in/$odd_name.pdf" \
  --split-to "$odd_dir") >"$work/split.linux.log" 2>&1 ||
  fail "split: the Linux window failed: $(tail -n 2 "$work/split.linux.log" | tr '\n' ' ')"
split_and_print() {
  rm -rf "$work/windows/$odd_dir"
  "$arrivals" --prepare "$build/arrivals-app.state" || fail "pw_wine_arrivals --prepare"
  t0=$SECONDS
  (cd "$work/windows" && timeout --kill-after=5 240 "$wine" "$win_app" "../in/$odd_name.pdf" --split-to "$odd_dir" \
    --print-labels-to Thermal-4x6) >"$work/split.windows.log" 2>&1
  rc=$?
  took=$((SECONDS - t0))
}
split_and_print
# Wine now and then takes a page fault inside one of its own libraries
# (always the same address, outside parcelwise.exe's image) while the window
# splits and prints: about one run in three here, with this build and the
# one before it alike, never on Linux. Such a run is tried again, at most
# twice, and the line says so; three crashes in a row fail.
retried=
for attempt in 2 3; do
  [ "$rc" != 0 ] && grep -q 'Unhandled page fault' "$work/split.windows.log" || break
  retried="$retried (run $attempt: the one before ended in Wine's '$(tr -d '\r' < "$work/split.windows.log" | grep -m1 -o 'Unhandled page fault[^(]*' | sed 's/ *$//')')"
  cp -f "$work/split.windows.log" "$work/split.windows.crash$((attempt - 1)).log"
  split_and_print
done
if [ "$rc" = 0 ]; then
  pass "split and print: exit 0 in $took s; $(tr -d '\r' < "$work/split.windows.log" | grep -E '^(Done|Sent) ' | tr '\n' ' ')$retried"
else
  fail "split and print: exit $rc: $(tr -d '\r' < "$work/split.windows.log" | grep '^Parcelwise' | tail -n 2 | tr '\n' ' ')"
fi
# The print dialog's list is the spooler's, which Wine fills from CUPS.
offered=$(tr -d '\r' < "$work/split.windows.log" | sed -n 's/^Printers offered: //p')
if [[ ", $offered, " == *", Thermal-4x6, "* ]] && [[ ", $offered, " == *", Office-A4, "* ]]; then
  pass "printers: the labels' print dialog offers $offered"
else
  fail "printers: the labels' print dialog offers '$offered', not both test queues"
fi
names_linux=$(cd "$work/linux/$odd_dir" 2>/dev/null && ls)
names_windows=$(cd "$work/windows/$odd_dir" 2>/dev/null && ls)
if [ "$names_windows" = "$(printf 'invoices.pdf\nlabels.pdf')" ] && [ "$names_linux" = "$names_windows" ]; then
  pass "split: $odd_dir/ holds ${names_windows//$'\n'/ } on both"
else
  fail "split: $odd_dir/ holds '${names_windows//$'\n'/ }' (Windows), '${names_linux//$'\n'/ }' (Linux)"
fi
for out in labels invoices; do
  a="$work/linux/$odd_dir/$out.pdf" b="$work/windows/$odd_dir/$out.pdf"
  d=$(mktemp -d)
  pdftoppm -r 72 "$a" "$d/a" 2>/dev/null
  pdftoppm -r 72 "$b" "$d/b" 2>/dev/null
  pages=$(find "$d" -name 'a-*.ppm' | wc -l)
  same=yes
  [ "$pages" -gt 0 ] && [ "$pages" = "$(find "$d" -name 'b-*.ppm' | wc -l)" ] || same=no
  for f in "$d"/a-*.ppm; do cmp -s "$f" "$d/b-${f##*/a-}" || same=no; done
  rm -rf "$d"
  if [ "$same" = yes ]; then
    pass "split: $out.pdf, $pages page(s) pixel-identical to the Linux window's"
  else
    fail "split: $out.pdf renders differently from the Linux window's ($pages page(s) from Linux)"
  fi
done

echo "-- What the window's print job left at the CUPS queues"
if "$arrivals" --state "$build/arrivals-app.state" --gtest_filter='WineAppArrivals.*'; then
  pass "the printed labels (WineAppArrivals)"
else
  fail "the printed labels (WineAppArrivals)"
fi

echo "== parcelwise.exe under Wine: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
