#!/bin/sh
# Writes the parcelwise-cli(1) manual page from the program's own
# --help texts, the general one and each command's, so the page never says
# anything the program does not.
#
# usage: make-manpage.sh CLI VERSION DATE SUMMARY OUT
#   CLI      the built parcelwise-cli
#   VERSION  the project version, for the page footer
#   DATE     the release date (YYYY-MM-DD), for the page footer
#   SUMMARY  the one-line description for the NAME section
#   OUT      the file to write (replaced only when the page is complete)
set -eu
cli=$1 version=$2 date=$3 summary=$4 out=$5
exec > "$out.tmp"

general=$("$cli" --help)
# The commands are the first words of the lines under "commands:".
commands=$(printf '%s\n' "$general" | awk '/^commands:$/ { on = 1; next } /^$/ { on = 0 } on && /^  [a-z]/ { print $1 }')
[ -n "$commands" ] || { echo "make-manpage.sh: no commands in '$cli --help'" >&2; exit 1; }

# Help text on stdin to roff. "usage: ..." lines become synopsis lines;
# "heading:" lines stay as italic headings; "  TERM  description" lines
# (description at two or more spaces) become tagged paragraphs, with
# deeper-indented lines continuing them; other lines are running text and
# blank lines part paragraphs. In terms and synopses, words in capitals are
# placeholders (italic), words in brackets stay roman, the rest is typed as
# shown (bold).
to_roff() {
    awk -v mode="$1" '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
    function text(s) { s = esc(s); if (s ~ /^[.\047]/) s = "\\&" s; return s }
    function words(s,   n, i, w, out) {
        n = split(s, w, / /)
        out = ""
        for (i = 1; i <= n; i++) {
            if (w[i] == "") { out = out " "; continue }
            if (w[i] ~ /^[A-Z]/) out = out "\\fI" esc(w[i]) "\\fR"
            else if (w[i] ~ /^\[/) out = out esc(w[i])
            else out = out "\\fB" esc(w[i]) "\\fR"
            if (i < n) out = out " "
        }
        return out
    }
    /^usage: / {
        if (mode == "synopsis") { print words(substr($0, 8)); print ".br" }
        else if (mode == "body") { print ".PP"; print words(substr($0, 8)) }
        next
    }
    mode == "synopsis" { next }
    /^[ \t]*$/ { para = 1; item = 0; next }
    /^[a-z][a-z ]*:$/ { print ".PP"; print "\\fI" esc($0) "\\fR"; para = 0; item = 0; next }
    /^  [^ ]/ {
        rest = substr($0, 3)
        at = index(rest, "  ")
        term = at ? substr(rest, 1, at - 1) : rest
        desc = at ? substr(rest, at) : ""
        sub(/^ +/, "", desc)
        print ".TP"
        print words(term)
        if (desc != "") print text(desc)
        para = 0; item = 1; next
    }
    /^   +[^ ]/ && item { line = $0; sub(/^ +/, "", line); print text(line); next }
    {
        if (para || item) print ".PP"
        para = 0; item = 0
        print text($0)
    }
    '
}

cat <<EOF_HEAD
.\\" Generated from the --help texts of parcelwise-cli $version; do not edit.
.TH PARCELWISE\\-CLI 1 "$date" "parcelwise\\-cli $version" "User Commands"
.nh
.ad l
.SH NAME
parcelwise\\-cli \\- $(printf '%s' "$summary" | sed 's/-/\\-/g')
.SH SYNOPSIS
EOF_HEAD
printf '%s\n' "$general" | to_roff synopsis
for c in $commands; do
    help=$("$cli" "$c" --help)
    printf '%s\n' "$help" | to_roff synopsis
done
printf '%s\n' ".SH DESCRIPTION"
printf '%s\n' "$general" | to_roff description
printf '%s\n' ".SH COMMANDS"
for c in $commands; do
    help=$("$cli" "$c" --help)
    printf '%s\n' ".SS $c"
    printf '%s\n' "$help" | to_roff body
done
printf '%s\n' ".SH VERSION" ".PP" "This page describes parcelwise\\-cli $version."
mv "$out.tmp" "$out"
