#!/usr/bin/env bash
# Starts a private CUPS server with two file-backed virtual printers for the
# printing tests, beside (never instead of) any system cupsd:
#   Thermal-4x6  "Thermal 4x6"  4 x 6 in label stock, 203 dpi  (thermal-4x6.ppd)
#   Office-A4    "Office A4"    A4 with 12 pt margins, 300 dpi (office-a4.ppd), the default
# Each queue writes what it prints, as PDF, to $PW_CUPS_DIR/out/<queue>.pdf.
#
# The server listens only on the socket $PW_CUPS_DIR/cups.sock and keeps its
# configuration, spool, logs and state under $PW_CUPS_DIR (default
# /tmp/parcelwise-cups). Programs reach it with
#   export CUPS_SERVER=$PW_CUPS_DIR/cups.sock
# (the printing tests set that themselves when the socket exists).
#
# Run again to restart from scratch; `start-cups.sh stop` stops it.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
dir="${PW_CUPS_DIR:-/tmp/parcelwise-cups}"
sock="$dir/cups.sock"

stop_server() {
  if [ -f "$dir/cupsd.pid" ]; then
    local pid
    pid="$(cat "$dir/cupsd.pid")"
    # Only the cupsd this script started (the id is checked against its name).
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q cupsd "/proc/$pid/comm" 2>/dev/null; then
      kill "$pid"
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -f "$dir/cupsd.pid"
  fi
}

if [ "${1:-}" = "stop" ]; then
  stop_server
  echo "Parcelwise test print server stopped."
  exit 0
fi

cupsd_bin="$(command -v cupsd || echo /usr/sbin/cupsd)"
[ -x "$cupsd_bin" ] || { echo "start-cups.sh: cupsd not found (install the 'cups' package)" >&2; exit 1; }
command -v lpadmin >/dev/null || { echo "start-cups.sh: lpadmin not found (install 'cups-client')" >&2; exit 1; }
[ -x /usr/lib/cups/filter/rastertopdf ] || [ -x /usr/libexec/cups/filter/rastertopdf ] ||
  { echo "start-cups.sh: the rastertopdf filter is missing (install 'cups-filters')" >&2; exit 1; }

stop_server
# Never wipe a folder this script did not make.
if [ -e "$dir" ] && [ ! -f "$dir/cups-files.conf" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
  echo "start-cups.sh: $dir exists and is not a test print server; set PW_CUPS_DIR elsewhere" >&2
  exit 1
fi
rm -rf "$dir"
mkdir -p "$dir"/{ppd,spool,spool/tmp,cache,state,log,out}

if [ "$(id -u)" -eq 0 ]; then
  # cupsd runs filters as an unprivileged user; let it reach its work areas.
  user=lp
  group=lp
  getent passwd lp >/dev/null || user=nobody
  getent group lp >/dev/null || group=nogroup
else
  user="$(id -un)"
  group="$(id -gn)"
fi
chmod 755 "$dir"
chmod 1777 "$dir/spool/tmp"

cat >"$dir/cups-files.conf" <<EOF
ServerRoot $dir
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
User $user
Group $group
SystemGroup $(id -gn)
FileDevice Yes
Printcap $dir/printcap
EOF

cat >"$dir/cupsd.conf" <<EOF
LogLevel warn
Listen $sock
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
MaxJobs 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOF

# In the foreground of a background job, so the script knows its process id.
"$cupsd_bin" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >>"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"

# The daemon answers once it is ready; give it a few seconds.
for _ in $(seq 100); do
  [ -S "$sock" ] && lpstat -h "$sock" -r >/dev/null 2>&1 && break
  sleep 0.1
done
if ! lpstat -h "$sock" -r >/dev/null 2>&1; then
  echo "start-cups.sh: cupsd did not come up; see $dir/log/error_log" >&2
  cat "$dir/log/error_log" >&2 2>/dev/null || true
  exit 1
fi

# lpadmin warns that PPD drivers are deprecated; they are what we test with.
lpadmin -h "$sock" -p Thermal-4x6 -D "Thermal 4x6" -E \
  -v "file://$dir/out/Thermal-4x6.pdf" -P "$here/thermal-4x6.ppd" 2>/dev/null
lpadmin -h "$sock" -p Office-A4 -D "Office A4" -E \
  -v "file://$dir/out/Office-A4.pdf" -P "$here/office-a4.ppd" 2>/dev/null
lpadmin -h "$sock" -d Office-A4

lpstat -h "$sock" -p -d
echo "Parcelwise test print server ready: export CUPS_SERVER=$sock"
