#!/bin/sh
# Writes the zentrava-cli(1) manual page, gzipped: the hand-written FRAME with
# its "Commands and options" comment line replaced by sections made from the
# program's own --help texts, so the page never lists an option the program
# does not take or misses one it does.
#   cli-man.sh CLI FRAME OUT DATADIR
# DATADIR replaces the build folder that the help texts print as the default
# program folder.
set -eu
cli="$1" frame="$2" out="$3" datadir="$4"
bindir="$(cd "$(dirname "$cli")" && pwd)"

# Roff for one help text read on stdin.
help_to_roff() {
  awk -v from="$bindir" -v to="$datadir" '
    function esc(s,   out, i, c) {
      while ((i = index(s, from)) > 0) s = substr(s, 1, i - 1) to substr(s, i + length(from))
      gsub(/\\/, "\\e", s)
      gsub(/-/, "\\-", s)
      if (s ~ /^[.'"'"']/) s = "\\&" s
      return s
    }
    # "-o, --output-dir DIR": option names bold, their arguments italic.
    function term(s,   n, w, i, r, t) {
      n = split(s, w, " ")
      r = ""
      for (i = 1; i <= n; i++) {
        t = w[i]
        sep = ""
        if (t ~ /,$/) { sep = ","; t = substr(t, 1, length(t) - 1) }
        if (t ~ /^-/) r = r (i > 1 ? " " : "") "\\fB" esc(t) "\\fR" sep
        else r = r (i > 1 ? " " : "") "\\fI" esc(t) "\\fR" sep
      }
      return r
    }
    NR == 1 && /^Usage: / {
      sub(/^Usage: /, "")
      n = split($0, w, " ")
      printf ".PP\n\\fB%s %s\\fR", esc(w[1]), esc(w[2])
      for (i = 3; i <= n; i++) printf " %s", esc(w[i])
      printf "\n"
      para = 0
      next
    }
    /^[ \t]*$/ { para = 0; inopt = 0; next }
    /^  -/ {
      line = substr($0, 3)
      if (match(line, /  +/)) {
        printf ".TP\n%s\n%s\n", term(substr(line, 1, RSTART - 1)),
               esc(substr(line, RSTART + RLENGTH))
      } else {
        printf ".TP\n%s\n", term(line)
      }
      inopt = 1
      next
    }
    inopt && /^    / { sub(/^ +/, ""); print esc($0); next }
    /^Exit status/ { para = 0 }
    {
      if (!para) print ".PP"
      para = 1
      print esc($0)
    }
  '
}

commands=$("$cli" --help | awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }')
[ -n "$commands" ] || { echo "cli-man.sh: no commands in '$cli --help'" >&2; exit 1; }

section=$(mktemp)
trap 'rm -f "$section"' EXIT
{
  echo ".SH COMMANDS"
  for c in $commands; do
    summary=$("$cli" --help | awk -v c="$c" '$1 == c { $1 = ""; sub(/^ +/, ""); print }')
    printf '.SS %s\n' "$c"
    printf '%s.\n' "$(printf '%s' "$summary" | sed 's/^./\u&/; s/-/\\-/g')"
    "$cli" "$c" --help | help_to_roff
  done
} > "$section"

tmp="$out.tmp"
awk -v section="$section" '
  /^\.\\" Commands and options:/ { while ((getline l < section) > 0) print l; found = 1; next }
  { print }
  END { if (!found) { print "cli-man.sh: no commands line in the frame" > "/dev/stderr"; exit 1 } }
' "$frame" > "$tmp"
gzip -n -9 -c "$tmp" > "$out"
rm -f "$tmp"
