#!/usr/bin/env bash
# Signs Windows files (.exe, .msi) in place with Authenticode, SHA-256, when
# a certificate is given in the environment; says they stay unsigned when not:
#   tools/windows/sign.sh FILE...
# PW_SIGN_PFX       a PKCS#12 file with the certificate and its private key
# PW_SIGN_PASSWORD  its password (handed to osslsigncode on a pipe, never on
#                   a command line another user could read)
# PW_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server, so the signature
#                   outlives the certificate (optional)
# A file is replaced only once its signed copy is complete.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: sign.sh FILE..." >&2; exit 2; }
if [ -z "${PW_SIGN_PFX:-}" ]; then
  for f in "$@"; do echo "sign.sh: $(basename "$f") is unsigned (set PW_SIGN_PFX and PW_SIGN_PASSWORD to sign)"; done
  exit 0
fi
[ -r "$PW_SIGN_PFX" ] || { echo "sign.sh: cannot read the certificate $PW_SIGN_PFX (PW_SIGN_PFX)" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "sign.sh: osslsigncode is missing (make deps)" >&2; exit 1; }
ts=()
[ -n "${PW_SIGN_TIMESTAMP_URL:-}" ] && ts=(-ts "$PW_SIGN_TIMESTAMP_URL")
for f in "$@"; do
  [ -f "$f" ] || { echo "sign.sh: $f does not exist" >&2; exit 1; }
  tmp="$f.signing"
  rm -f "$tmp"
  if ! printf '%s' "${PW_SIGN_PASSWORD:-}" | osslsigncode sign -pkcs12 "$PW_SIGN_PFX" -readpass - -h sha256 \
      -n Parcelwise -i https://parcelwise.github.io/ "${ts[@]}" -in "$f" -out "$tmp" >"$tmp.log" 2>&1; then
    echo "sign.sh: cannot sign $f: $(grep -v '^$' "$tmp.log" | tail -n 2 | tr '\n' ' ')" >&2
    rm -f "$tmp" "$tmp.log"
    exit 1
  fi
  rm -f "$tmp.log"
  mv -f "$tmp" "$f"
  echo "sign.sh: $(basename "$f") signed (SHA-256${ts:+, time-stamped})"
done
