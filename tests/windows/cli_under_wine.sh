#!/usr/bin/env bash
# parcelwise-cli.exe under Wine beside the Linux build's parcelwise-cli, on
# the same files, each run from a folder of its own with the same relative
# paths, so both name the files alike:
#   tests/windows/cli_under_wine.sh WIN_BUILD NATIVE_BUILD
# Called by run.sh, which holds the CUPS tests' lock, has set up the Wine
# prefix (WINEPREFIX and the rest) and the test print server (CUPS_SERVER).
#
#   analyse   the samples, every file of the hostile corpus, a barcode label
#             and a file with a non-ASCII name: the same exit code, the same
#             stdout byte for byte and the same stderr line; with --check
#             (barcodes read by ZBar, the checks), the checked mode, hand-given
#             holds and one to four analysis threads on order pages of every
#             layout, and on the samples, the barcode label and the hostile files
#   split --check  the samples and the varied orders: the same finding lines
#             on stderr, exit 3 where Linux gives 3, the same outputs
#   split     the samples merged and one pair per input, again over the
#             outputs, and a good file with each hostile one over earlier
#             outputs: the same exit code and lines (a path's '\' read as
#             '/'), outputs that pdftoppm renders to the same pixels, and
#             earlier outputs untouched where the split failed
#   printers  both test queues listed through Wine's spooler, as the Linux
#             build lists them from CUPS
#   print     the colour page to each queue through GDI; pw_wine_arrivals
#             checks the sheets that reached CUPS
# Prints one line per comparison and exits non-zero when any differs.
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?usage: cli_under_wine.sh WIN_BUILD NATIVE_BUILD}" && pwd)"
native="$(cd "${2:?usage: cli_under_wine.sh WIN_BUILD NATIVE_BUILD}" && pwd)"
wine="${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
wineserver="${WINESERVER:-$(command -v wineserver || echo "$(dirname "$wine")/wineserver")}"
win_cli="$build/engine/cli/parcelwise-cli.exe"
linux_cli="$native/cli/parcelwise-cli"
arrivals="$build/host/pw_wine_arrivals"
: "${WINEPREFIX:?run by tests/windows/run.sh}" "${CUPS_SERVER:?run by tests/windows/run.sh}"

work="$build/cli-compare"
rm -rf "$work"
mkdir -p "$work/in" "$work/linux" "$work/windows" "$work/results"
in="$work/in"
res="$work/results"
"$native/tests/pw_make_wine_inputs" "$in" || { echo "cli_under_wine.sh: pw_make_wine_inputs failed" >&2; exit 1; }
cp "$root"/examples/*.pdf "$in/"
# Outside the Basic Multilingual Plane too (the parcel is U+1F4E6).
odd_name="zamówienie-日本-📦"
cp "$root/examples/sample-orders.pdf" "$in/$odd_name.pdf"

failures=0
checks=0
pass() { checks=$((checks + 1)); printf '  ok    %s\n' "$*"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); printf '  FAIL  %s\n' "$*"; }

# run_side SIDE LABEL ARGS...: the side's program in its folder; leaves
# LABEL.SIDE.{out,err,rc} in results/ ('/' in LABEL read as '_').
run_side() {
  local side=$1 label=${2//\//_} rc
  shift 2
  if [ "$side" = linux ]; then
    (cd "$work/linux" && timeout --kill-after=5 120 "$linux_cli" "$@") >"$res/$label.linux.out" 2>"$res/$label.linux.err"
    rc=$?
  else
    (cd "$work/windows" && timeout --kill-after=5 120 "$wine" "$win_cli" "$@") >"$res/$label.windows.out" \
      2>"$res/$label.windows.err"
    rc=$?
  fi
  echo "$rc" >"$res/$label.$side.rc"
}

# The Windows spelling of paths made from the ones given: '\' between the
# parts, and a drive letter where a path was made absolute.
unix_paths() { sed -e 's#[A-Z]:\\#/#g' -e 's#\\#/#g' "$1"; }

# compare LABEL STRICT_STDOUT: exit codes, stdout (byte for byte when
# STRICT_STDOUT is yes) and stderr of one command on both sides.
compare() {
  local shown=$1 label=${1//\//_} strict=$2 lrc wrc what=""
  lrc=$(cat "$res/$label.linux.rc")
  wrc=$(cat "$res/$label.windows.rc")
  [ "$lrc" = "$wrc" ] || what+=" exit $lrc (Linux) vs $wrc (Windows);"
  if [ "$strict" = yes ]; then
    cmp -s "$res/$label.linux.out" "$res/$label.windows.out" || what+=" stdout differs;"
  else
    cmp -s "$res/$label.linux.out" <(unix_paths "$res/$label.windows.out") || what+=" stdout differs;"
  fi
  cmp -s "$res/$label.linux.err" <(unix_paths "$res/$label.windows.err") || what+=" stderr differs;"
  local detail="exit $lrc"
  [ "$lrc" = 0 ] || detail+=", $(head -c 150 "$res/$label.linux.err" | head -n1)"
  if [ -z "$what" ]; then
    pass "$shown: same output, $detail"
  else
    fail "$shown:$what"
    diff <(cat "$res/$label.linux.out" "$res/$label.linux.err") \
      <(cat "$res/$label.windows.out" "$res/$label.windows.err") | head -n 8 | sed 's/^/        /'
  fi
}

both() {
  local label=$1 strict=$2
  shift 2
  run_side linux "$label" "$@"
  run_side windows "$label" "$@"
  compare "$label" "$strict"
}

# same_pixels LABEL A.pdf B.pdf: both rendered by pdftoppm at 72 dpi.
same_pixels() {
  local label=$1 a=$2 b=$3 d pages_a pages_b f
  d=$(mktemp -d)
  pdftoppm -r 72 "$a" "$d/a" 2>/dev/null
  pdftoppm -r 72 "$b" "$d/b" 2>/dev/null
  pages_a=$(find "$d" -name 'a-*.ppm' | wc -l)
  pages_b=$(find "$d" -name 'b-*.ppm' | wc -l)
  local same=yes
  if [ "$pages_a" = 0 ] || [ "$pages_a" != "$pages_b" ]; then
    same=no
  else
    for f in "$d"/a-*.ppm; do
      cmp -s "$f" "$d/b-${f##*/a-}" || same=no
    done
  fi
  rm -rf "$d"
  if [ "$same" = yes ]; then
    local bytes="PDFs differ in bytes"
    cmp -s "$a" "$b" && bytes="PDFs byte-identical"
    pass "$label: $pages_a page(s) pixel-identical ($bytes)"
  else
    fail "$label: rendered pages differ ($pages_a page(s) from Linux, $pages_b from Windows)"
  fi
}

# same_files LABEL DIR_A DIR_B: the same file names, each pair pixel-equal.
same_outputs() {
  local label=$1 a=$2 b=$3 f
  if [ "$(cd "$a" && ls)" != "$(cd "$b" && ls)" ]; then
    fail "$label: different files: $(cd "$a" && ls | tr '\n' ' ')vs $(cd "$b" && ls | tr '\n' ' ')"
    return
  fi
  for f in "$a"/*.pdf; do same_pixels "$label ${f##*/}" "$f" "$b/${f##*/}"; done
}

echo "== parcelwise-cli.exe under Wine beside the Linux build"
# Wine's server stays up between the runs (run.sh ends it): by default it
# quits a few seconds after the last program, and a program started as it
# quits may fail to start at all (once in a few hundred runs here: exit 1,
# not a byte of output).
"$wineserver" -p
"$wine" "$win_cli" --version >"$res/version.windows.out" 2>&1 || true

echo "-- analyse"
for f in "$in"/*.pdf "$in"/hostile/*.pdf; do
  rel=${f#"$in/"}
  both "analyse ${rel%.pdf}" yes analyse "../in/$rel"
done
both "analyse --table sample-orders" yes analyse --table ../in/sample-orders.pdf
both "analyse a missing file named $odd_name" yes analyse "../in/missing-$odd_name.pdf"

echo "-- analyse --check: barcodes (ZBar), the checks, the checked mode, threads"
for f in "$in"/*.pdf "$in"/hostile/*.pdf; do
  rel=${f#"$in/"}
  case "$rel" in colours.pdf|"$odd_name.pdf") continue ;; esac
  both "analyse --check ${rel%.pdf}" yes analyse --check "../in/$rel"
done
# Equal JSON proves little if neither side read a barcode.
read_128=$(grep -o '"format": "CODE-128"' "$res/analyse --check varied-orders.windows.out" | wc -l)
read_qr=$(grep -o '"format": "QR-Code"' "$res/analyse --check varied-orders.windows.out" | wc -l)
if [ "$read_128" -gt 0 ] && [ "$read_qr" -gt 0 ]; then
  pass "analyse --check varied-orders: the Windows build read $read_128 Code 128 and $read_qr QR symbols"
else
  fail "analyse --check varied-orders: the Windows build read $read_128 Code 128 and $read_qr QR symbols"
fi
both "analyse --check --barcode-dpi 300 barcodes" yes analyse --check --barcode-dpi 300 ../in/barcodes.pdf
both "analyse --check --table varied-orders" yes analyse --check --table ../in/varied-orders.pdf
both "analyse --mode checked varied-orders" yes analyse --mode checked ../in/varied-orders.pdf
both "analyse --check --page-holds varied-orders" yes analyse --check --page-holds 2:both --page-holds 24:invoice \
  --page-holds 4:label ../in/varied-orders.pdf
# Pages are read by several threads and put back in order: any count gives
# the one answer, under Wine's threads as under Linux's.
for n in 1 2 4; do
  both "analyse --check --threads $n varied-orders" yes analyse --check --threads "$n" ../in/varied-orders.pdf
done
both "analyse --mode checked --threads 4 varied-orders" yes analyse --mode checked --threads 4 \
  ../in/varied-orders.pdf
# Every worker thread's end drops its PDF context. Ending threads once
# crashed the Windows build in about one run in three with two threads, so
# it takes several runs to see.
ends_failed=0
for i in $(seq 1 12); do
  run_side windows "threads-end" analyse --threads 4 ../in/varied-orders.pdf
  [ "$(cat "$res/threads-end.windows.rc")" = 0 ] || ends_failed=$((ends_failed + 1))
done
[ "$ends_failed" = 0 ] && pass "analyse --threads 4, 12 runs: every one ended with exit 0" ||
  fail "analyse --threads 4, 12 runs: $ends_failed ended otherwise (last: exit $(cat "$res/threads-end.windows.rc"))"

echo "-- split"
for f in "$root"/examples/*.pdf; do
  name=$(basename "$f" .pdf)
  both "split $name" no split "../in/$name.pdf" -o "out-$name"
  same_outputs "split $name:" "$work/linux/out-$name" "$work/windows/out-$name"
done
both "split --per-input, both samples" no split --per-input ../in/sample-orders.pdf ../in/sample-label-below.pdf \
  -o out-per-input
same_outputs "split --per-input:" "$work/linux/out-per-input" "$work/windows/out-per-input"
# Over its own outputs: the new files replace the old ones.
both "split sample-label-below over sample-orders' outputs" no split ../in/sample-label-below.pdf -o out-sample-orders
same_outputs "split again:" "$work/linux/out-sample-orders" "$work/windows/out-sample-orders"
[ -z "$(ls -A "$work/windows/out-sample-orders" | grep -v '^labels.pdf$\|^invoices.pdf$')" ] &&
  pass "split again: no temporary file left beside the outputs" ||
  fail "split again: left $(ls -A "$work/windows/out-sample-orders" | tr '\n' ' ')"

both "split into a folder that is a file" no split ../in/sample-orders.pdf -o ../in/colours.pdf

echo "-- split --check (exit 3 when a page is flagged; the outputs are written all the same)"
# In the plain cascade, which cuts pages of one document and flags them; the
# checked mode (the default) keeps them whole and has nothing to say.
for name in sample-orders sample-label-below barcodes varied-orders; do
  both "split --check $name" no split --mode auto --check "../in/$name.pdf" -o "out-check-$name"
  same_outputs "split --check $name:" "$work/linux/out-check-$name" "$work/windows/out-check-$name"
done
# The check above compares exit codes; this one makes sure the flagged path
# is the one taken, so a build whose checks find nothing cannot pass it.
for name in barcodes varied-orders; do
  l="$res/split --check $name"
  if [ "$(cat "$l.linux.rc")" = 3 ] && [ "$(cat "$l.windows.rc")" = 3 ]; then
    pass "split --check $name: exit 3 on both, $(grep -c ' page [0-9]*: ' "$l.windows.err") finding line(s)"
  else
    fail "split --check $name: exit $(cat "$l.linux.rc") (Linux) and $(cat "$l.windows.rc") (Windows), not 3"
  fi
done
both "split --mode checked --threads 2 varied-orders" no split --mode checked --threads 2 ../in/varied-orders.pdf \
  -o out-checked
same_outputs "split --mode checked:" "$work/linux/out-checked" "$work/windows/out-checked"

echo "-- split: a good file, then each hostile one, over earlier outputs"
both "split earlier outputs" no split ../in/sample-orders.pdf -o earlier
for f in "$in"/hostile/*.pdf; do
  name=$(basename "$f" .pdf)
  for side in linux windows; do
    rm -rf "$work/$side/out-$name"
    cp -a "$work/$side/earlier" "$work/$side/out-$name"
  done
  both "split $name" no split ../in/sample-label-below.pdf "../in/hostile/$name.pdf" -o "out-$name"
  if [ "$(cat "$res/split $name.windows.rc")" = 0 ]; then
    for out in labels invoices; do
      pl=$(pdfinfo "$work/linux/out-$name/$out.pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
      pw=$(pdfinfo "$work/windows/out-$name/$out.pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
      [ -n "$pw" ] && [ "$pl" = "$pw" ] && pass "split $name: $out.pdf has $pw page(s) on both" ||
        fail "split $name: $out.pdf has '${pl}' page(s) from Linux, '${pw}' from Windows"
    done
  elif diff -r "$work/windows/earlier" "$work/windows/out-$name" >/dev/null; then
    pass "split $name: the failed split left the earlier outputs as they were"
  else
    fail "split $name: the failed split changed the earlier outputs: $(ls -A "$work/windows/out-$name" | tr '\n' ' ')"
  fi
done

echo "-- a file named $odd_name.pdf"
both "split --per-input $odd_name" no split --per-input "../in/$odd_name.pdf" -o "wyniki-出力-📦"
for out in "${odd_name}_labels.pdf" "${odd_name}_invoice.pdf"; do
  if [ -f "$work/windows/wyniki-出力-📦/$out" ]; then
    same_pixels "split --per-input $odd_name: wyniki-出力-📦/$out" "$work/linux/wyniki-出力-📦/$out" \
      "$work/windows/wyniki-出力-📦/$out"
  else
    fail "split --per-input $odd_name: wyniki-出力-📦/$out was not written; the folder holds:" \
      "$(ls -A "$work/windows/wyniki-出力-📦" 2>/dev/null | tr '\n' ' ')"
  fi
done

echo "-- printers (Wine's spooler; on Linux, CUPS)"
both printers yes printers
for q in Thermal-4x6 Office-A4; do
  if [ "$(cat "$res/printers.windows.rc")" = 0 ] && grep -q "^[ *] $q " "$res/printers.windows.out"; then
    pass "printers lists $q: $(grep "^[ *] $q " "$res/printers.windows.out" | sed 's/  */ /g')"
  else
    fail "printers does not list $q (exit $(cat "$res/printers.windows.rc")): $(cat "$res/printers.windows.out" \
      "$res/printers.windows.err")"
  fi
done

echo "-- print (GDI through Wine's spooler to CUPS)"
# Built whole and discarded: the same sheets and lines as on Linux.
for q in Thermal-4x6 Office-A4; do
  both "print --dry-run colours.pdf --printer $q" yes print ../in/colours.pdf --printer "$q" --dry-run
done
"$arrivals" --prepare "$build/arrivals-cli.state" || fail "pw_wine_arrivals --prepare"
for q in Thermal-4x6 Office-A4; do
  run_side windows "print $q" print ../in/colours.pdf --printer "$q"
  # Printed for real, it reports the sheets as the dry run did.
  if [ "$(cat "$res/print $q.windows.rc")" = 0 ] &&
     cmp -s "$res/print $q.windows.err" "$res/print --dry-run colours.pdf --printer $q.linux.err"; then
    pass "print colours.pdf --printer $q: exit 0, $(tr '\n' ' ' < "$res/print $q.windows.err")"
  else
    fail "print colours.pdf --printer $q: exit $(cat "$res/print $q.windows.rc"): $(cat "$res/print $q.windows.err")"
  fi
done
echo "-- What parcelwise-cli.exe's jobs left at the CUPS queues"
if "$arrivals" --state "$build/arrivals-cli.state" --gtest_filter='WineCliArrivals.*'; then
  pass "the printed sheets (WineCliArrivals)"
else
  fail "the printed sheets (WineCliArrivals)"
fi

echo "== parcelwise-cli.exe under Wine: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
