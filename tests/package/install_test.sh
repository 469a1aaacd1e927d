#!/usr/bin/env bash
# Installs the .deb with apt-get on this machine, uses the installed programs
# (their data from /usr/share/zentrava, nothing written beside them, output and
# state in the XDG folders), reads `man zentrava-cli`, then removes the package
# and checks that nothing of it is left. Needs root; skipped (77) otherwise.
#   install_test.sh DEB MAKE_MEDIA
set -uo pipefail
deb="$(readlink -f "$1")" make_media="$2"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root (scripts/test --package)"
  exit 77
fi
[ -f "$deb" ] || { echo "FAIL: no package $deb"; exit 1; }
if dpkg-query -W -f='${Status}' zentrava 2>/dev/null | grep -q 'installed'; then
  echo "FAIL: zentrava is already installed here; remove it first"
  exit 1
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
tmp=$(mktemp -d)
installed=0
cleanup() {
  [ "$installed" -eq 1 ] && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zentrava >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive

apt-get install -y -qq "$deb" || { echo "FAIL: apt-get install $deb"; exit 1; }
installed=1
dpkg-query -W -f='${Status}' zentrava | grep -q 'install ok installed' || fail "not installed"
files=$(dpkg -L zentrava)
echo "$files" | grep -E '^/usr/(bin|share/(applications|metainfo|man|bash-completion))/|zentrava.svg$'

for f in /usr/bin/zentrava /usr/bin/zentrava-cli /usr/share/zentrava/Profile/general.xml \
  /usr/share/applications/zentrava.desktop /usr/share/metainfo/org.zentrava.zentrava.metainfo.xml \
  /usr/share/man/man1/zentrava.1.gz /usr/share/man/man1/zentrava-cli.1.gz \
  /usr/share/bash-completion/completions/zentrava-cli \
  /usr/share/icons/hicolor/scalable/apps/zentrava.svg; do
  [ -e "$f" ] || fail "missing $f"
done
out=$(desktop-file-validate /usr/share/applications/zentrava.desktop 2>&1) ||
  fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --no-color /usr/share/metainfo/org.zentrava.zentrava.metainfo.xml 2>&1) ||
  fail "appstreamcli validate: $out"
echo "$out"

# A user whose home holds nothing yet; the programs run from /usr/bin by name.
home="$tmp/home"
mkdir -p "$home"
touch "$tmp/stamp"
sleep 1
user_env=(env -i "HOME=$home" "PATH=/usr/bin:/bin" "LANG=C.UTF-8" "SDL_AUDIODRIVER=dummy")

profiles=$(cd / && "${user_env[@]}" zentrava-cli profiles 2>&1) || fail "zentrava-cli profiles: $profiles"
grep -q 'id: zv.common.mp4_h264$' <<<"$profiles" || fail "profiles lack zv.common.mp4_h264"
grep -q 'default: /usr/share/zentrava)' <(cd / && "${user_env[@]}" zentrava-cli profiles --help) ||
  fail "the installed zentrava-cli does not read /usr/share/zentrava"

# man finds the page by name.
[ "$(man -w zentrava-cli)" = /usr/share/man/man1/zentrava-cli.1.gz ] || fail "man -w zentrava-cli"
page=$("${user_env[@]}" MANWIDTH=80 man zentrava-cli 2>&1 | col -b)
echo "----- man zentrava-cli -----"
echo "$page"
echo "----------------------------"
for w in NAME COMMANDS --profile --thumbnail --dir /usr/share/zentrava; do
  grep -qF -- "$w" <<<"$page" || fail "man zentrava-cli lacks $w"
done
"${user_env[@]}" man zentrava 2>&1 | grep -qF 开始转换所选项目 || fail "man zentrava"

# Completion as bash loads it from the installed file.
comp=$(
  # shellcheck disable=SC1091
  source /usr/share/bash-completion/completions/zentrava-cli
  COMP_WORDS=(zentrava-cli convert --profile zv.common.mp4_h)
  COMP_CWORD=3
  _zentrava_cli zentrava-cli
  echo "${COMPREPLY[*]}"
)
[ "$comp" = zv.common.mp4_h264 ] || [ "$comp" = "zv.common.mp4_h264 zv.common.mp4_h265" ] ||
  fail "installed completion of --profile: '$comp'"

# Info and a conversion into the default output folder under the home.
"$make_media" "$tmp/clip.mkv" || fail "making the test clip"
(cd "$tmp" && "${user_env[@]}" zentrava-cli info clip.mkv >/dev/null) || fail "zentrava-cli info"
out=$(cd "$tmp" && "${user_env[@]}" zentrava-cli convert --profile zv.common.mp4_h264 clip.mkv 2>&1) ||
  fail "zentrava-cli convert: $out"
converted=$(find "$home/Documents/Video Converter" -name 'clip_(new)_*.mp4' -size +1k 2>/dev/null)
[ -n "$converted" ] || fail "no output in ~/Documents/Video Converter: $out"
# The window starts: its list loads the media libraries once the catalog is read
# (a missing catalog stops at a message box before). Stopped once they are in.
(cd / && exec "${user_env[@]}" QT_QPA_PLATFORM=offscreen zentrava "$tmp/clip.mkv" \
  >"$tmp/gui.log" 2>&1) &
gui=$!
up=0
for _ in $(seq 1 120); do
  if grep -q 'libavcodec\.so\.59' "/proc/$gui/maps" 2>/dev/null; then
    up=1
    break
  fi
  kill -0 "$gui" 2>/dev/null || break
  sleep 0.5
done
sleep 2
kill -TERM "$gui" 2>/dev/null
wait "$gui" 2>/dev/null
[ "$up" -eq 1 ] || fail "zentrava did not come up: $(head -5 "$tmp/gui.log")"

# Nothing written beside the programs: the packaged files are unchanged, no new
# ones appeared, and the home holds only XDG folders and the output folder.
verify=$(dpkg --verify zentrava 2>&1)
[ -z "$verify" ] || fail "installed files changed: $verify"
new=$(find /usr/bin /usr/share/zentrava -newer "$tmp/stamp" 2>/dev/null)
[ -z "$new" ] || fail "written beside the programs: $new"
extra=$(comm -13 <(echo "$files" | sort) <(find /usr/share/zentrava | sort))
[ -z "$extra" ] || fail "files in /usr/share/zentrava not from the package: $extra"
stray=$(cd "$home" && find . -mindepth 1 -maxdepth 1 | grep -v -x -e ./Documents -e ./.cache -e ./.config -e ./.local)
[ -z "$stray" ] || fail "written into the home outside the XDG folders: $stray"
echo "home after use:"
(cd "$home" && find . | sort)

# Removed, nothing of the package is left.
apt-get remove -y -qq zentrava || fail "apt-get remove"
left=""
while IFS= read -r f; do
  [ -f "$f" ] || [ -L "$f" ] && left="$left $f"
done <<<"$files"
[ -z "$left" ] || fail "left after removal:$left"
[ ! -e /usr/share/zentrava ] || fail "/usr/share/zentrava is left"
status=$(dpkg-query -W -f='${Status}' zentrava 2>/dev/null)
case "$status" in
  "" | *not-installed*) ;;
  *) fail "status after removal: $status" ;;
esac
dpkg -L zentrava >/dev/null 2>&1 && fail "dpkg -L still lists zentrava"
apt-get purge -y -qq zentrava >/dev/null 2>&1
installed=0

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "package install and removal: ok"
