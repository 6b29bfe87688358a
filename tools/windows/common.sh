# Shared by the Windows cross-build scripts: logging, failure handling, and
# the Debian source archive they take their sources from. Sourced, not run.

pw_log()  { printf '[%s] %s\n' "$PW_TAG" "$*" >&2; }
pw_warn() { printf '[%s] WARNING: %s\n' "$PW_TAG" "$*" >&2; }
pw_die()  { printf '[%s] ERROR: %s\n' "$PW_TAG" "$*" >&2; exit 1; }

pw_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Every failing command ends the script with the line that failed, so a
# broken step never looks like a finished one.
pw_trap_errors() {
  set -Eeuo pipefail
  trap 'rc=$?; printf "[%s] ERROR: command failed (exit %d) at %s:%d: %s\n" "$PW_TAG" "$rc" "${BASH_SOURCE[0]}" "$LINENO" "$BASH_COMMAND" >&2; exit $rc' ERR
}

pw_need_tools() {
  local missing=() t
  for t in "$@"; do command -v "$t" >/dev/null 2>&1 || missing+=("$t"); done
  [ ${#missing[@]} -eq 0 ] || pw_die "missing tools: ${missing[*]} (run 'make deps' or install the packages listed in the Makefile)"
}

PW_DEBSRC_FILE=/etc/apt/sources.list.d/parcelwise-deb-src.sources

# Writes a deb-src entry for bookworm, bookworm-updates and bookworm-security
# on the same mirrors (and keyrings) as the machine's binary entries, so
# `apt-get source` fetches exactly the versions the binary packages were
# built from. Does nothing when the file is already up to date.
pw_enable_deb_src() {
  local want
  want=$(python3 - <<'PY'
import glob, re, sys
WANTED = ("bookworm", "bookworm-updates", "bookworm-security")
entries = []  # (uri, [suites], [components], signed_by)

def add(uri, suites, comps, signed):
    suites = [s for s in suites if s in WANTED]
    if suites and comps:
        entries.append((uri, suites, comps, signed))

for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    if path.endswith("parcelwise-deb-src.sources"):
        continue
    text = open(path, encoding="utf-8").read()
    for stanza in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and key:
                fields[key] += "\n" + line.strip()
                continue
            key, _, val = line.partition(":")
            key = key.strip().lower()
            fields[key] = val.strip()
        if fields.get("enabled", "yes").lower() == "no":
            continue
        if "deb" not in fields.get("types", "").split():
            continue
        for uri in fields.get("uris", "").split():
            add(uri, fields.get("suites", "").split(), fields.get("components", "").split(),
                fields.get("signed-by", ""))

for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path, encoding="utf-8").read().splitlines()
    except OSError:
        continue
    for line in lines:
        line = line.split("#", 1)[0].strip()
        if not line.startswith("deb "):
            continue
        signed = ""
        m = re.match(r"deb\s+\[([^\]]*)\]\s+(.*)", line)
        if m:
            for opt in m.group(1).split():
                if opt.startswith("signed-by="):
                    signed = opt.split("=", 1)[1]
            rest = m.group(2).split()
        else:
            rest = line.split()[1:]
        if len(rest) >= 3:
            add(rest[0], [rest[1]], rest[2:], signed)

if not entries:
    sys.exit("no binary Debian bookworm entries found in /etc/apt/sources.list(.d)")
out = ["# Written by tools/windows: Debian sources of the packages the Windows build",
       "# cross-compiles, matching the binary entries of this machine."]
for uri, suites, comps, signed in entries:
    out += ["", "Types: deb-src", "URIs: " + uri, "Suites: " + " ".join(suites),
            "Components: " + " ".join(comps)]
    if signed:
        out.append("Signed-By: " + signed)
print("\n".join(out))
PY
) || pw_die "cannot derive deb-src entries from the apt sources"
  if [ -f "$PW_DEBSRC_FILE" ] && [ "$(cat "$PW_DEBSRC_FILE")" = "$want" ] &&
     compgen -G '/var/lib/apt/lists/*_Sources*' >/dev/null; then
    return 0
  fi
  pw_log "enabling Debian's source archive in $PW_DEBSRC_FILE"
  printf '%s\n' "$want" | pw_as_root tee "$PW_DEBSRC_FILE" >/dev/null
  pw_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2 ||
    pw_die "apt-get update failed after adding $PW_DEBSRC_FILE"
}

# pw_fetch_source DESTDIR PACKAGE=VERSION: unpacks one source package into
# DESTDIR/PACKAGE-UPSTREAMVERSION unless it is already there. One package per
# call: when one of several fails, apt-get source unpacks none of them.
pw_fetch_source() {
  local dest=$1 wanted=$2
  mkdir -p "$dest"
  ( cd "$dest" && apt-get source -q --only-source "$wanted" >&2 )
}

# pw_unpacked_dir DIR PACKAGE: the source tree apt-get source unpacked there,
# or nothing.
pw_unpacked_dir() {
  local d
  for d in "$1/$2"-[0-9]*/; do
    [ -d "$d" ] && { printf '%s\n' "${d%/}"; return 0; }
  done
  return 0
}

# pw_wine_setup PREFIXDIR: the Wine environment for the probes, made on first
# use. A prefix of their own: tests/windows/run.sh remakes its prefix when
# its printers change. No .NET or HTML engine (a new prefix would offer to
# download them) and no menu entries written into the home folder.
pw_wine_setup() {
  PW_WINE=$(command -v wine || echo /usr/lib/wine/wine64)
  [ -x "$PW_WINE" ] || pw_die "wine not found (install the 'wine' and 'wine64' packages)"
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    pw_log "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$PW_WINE" wineboot -i >/dev/null 2>&1 || pw_die "wineboot failed for $WINEPREFIX"
  fi
}

# Waits for Wine's server to go, so no Wine process outlives the script.
pw_wine_done() {
  wineserver -w 2>/dev/null || true
}

# pw_fetch_trixie_source DESTDIR PACKAGE=VERSION APTDIR: unpacks a source
# package of Debian 13 (trixie) into DESTDIR through an apt configuration of
# its own in APTDIR: a deb-src line for trixie and trixie-security on this
# machine's Debian mirror, signed by the Debian archive keyring, with lists
# of its own. Nothing under /etc/apt changes.
pw_fetch_trixie_source() {
  local dest=$1 wanted=$2 apt_dir=$3 mirror sec keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [ -f "$keyring" ] || pw_die "$keyring is missing (install debian-archive-keyring)"
  mirror=$(grep -rhoE 'https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null |
           head -n1 | tr -d ' ' || true)
  mirror=${mirror%/}
  mirror=${mirror:-http://deb.debian.org/debian}
  sec=${mirror%/debian}/debian-security
  mkdir -p "$apt_dir/lists/partial" "$dest"
  printf '%s\n' "deb-src [signed-by=$keyring] $mirror trixie main" \
    "deb-src [signed-by=$keyring] $sec trixie-security main" > "$apt_dir/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  # The lists are fetched again when older than a day.
  if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*_Sources*' -mtime -1 2>/dev/null | head -n1)" ]; then
    pw_log "reading Debian trixie's source index ($mirror)"
    apt-get "${opts[@]}" update -q >&2 || pw_die "apt-get update with $apt_dir/sources.list failed"
  fi
  pw_log "fetching $wanted from Debian trixie"
  ( cd "$dest" && apt-get "${opts[@]}" source -q --only-source "$wanted" >&2 ) && return 0
  # The mirror has served 404 for a .dsc while the tarballs it names came
  # through: those are unpacked by hand when their checksums are the ones
  # the signed source index gives.
  local pkg=${wanted%%=*} ver=${wanted#*=} f want have orig= deb= tree
  for f in "$dest"/*.tar.*; do
    [ -f "$f" ] || continue
    want=$(apt-cache "${opts[@]}" showsrc "$pkg" | awk -v ver="$ver" -v file="$(basename "$f")" '
      /^Package: / { inrec = 0 }
      /^Version: / { inrec = ($2 == ver) }
      inrec && /^Checksums-Sha256:/ { insum = 1; next }
      /^[^ ]/ { insum = 0 }
      inrec && insum && $3 == file { print $1; exit }')
    have=$(sha256sum "$f" | cut -d' ' -f1)
    [ -n "$want" ] && [ "$want" = "$have" ] || pw_die "apt-get source $wanted failed, and $(basename "$f") does not match the signed index"
    case "$f" in *.orig.tar.*) orig=$f ;; *.debian.tar.*) deb=$f ;; esac
  done
  [ -n "$orig" ] && [ -n "$deb" ] || pw_die "apt-get source $wanted failed (is trixie on $mirror?)"
  pw_warn "$pkg: the .dsc of $ver could not be fetched; unpacking its tarballs (checksums match the signed index)"
  tree=$dest/$pkg-${ver%%-*}
  mkdir -p "$tree"
  tar -xf "$orig" -C "$tree" --strip-components=1
  tar -xf "$deb" -C "$tree"
  if [ -f "$tree/debian/patches/series" ]; then
    while read -r f _; do
      case "$f" in ''|'#'*) continue ;; esac
      patch -d "$tree" -p1 --forward --quiet < "$tree/debian/patches/$f" || pw_die "$pkg: Debian's $f does not apply"
    done < "$tree/debian/patches/series"
  fi
}
