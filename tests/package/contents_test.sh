#!/usr/bin/env bash
# The .deb holds what a user needs, under /usr only, and its menu entry,
# AppStream data, manual pages and completion are valid and agree with the
# programs in it.
#   contents_test.sh DEB SOURCE_DIR VERSION MAKE_MEDIA
set -uo pipefail
deb="$1" src="$2" version="$3" make_media="$4"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what="$1"; shift; "$@" >/dev/null 2>&1 || fail "$what"; }

[ -f "$deb" ] || { echo "FAIL: no package $deb"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root="$tmp/root"
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }

# Control fields: computed Depends plus the libraries bound at run time.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zentrava ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture"
depends=$(field Depends)
echo "Depends: $depends"
dep_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for dep in libavcodec59 libavformat59 libavfilter8 libswscale6 libswresample4 libavutil57 \
  libsdl2-2.0-0 fonts-noto-cjk qt6-translations-l10n \
  libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 libqt6dbus6 libpugixml1v5; do
  grep -qxF "$dep" <<<"$dep_names" || fail "Depends lacks $dep"
done

# Every file lies under /usr; the expected ones are there, and all of data/.
listing=$(dpkg-deb -c "$deb")
paths=$(awk '{ print $6 }' <<<"$listing" | sed 's|^\./|/|')
outside=$(grep -v -e '^/$' -e '^/usr/' <<<"$paths")
[ -z "$outside" ] || fail "files outside /usr: $outside"
owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
[ "$owners" = root/root ] || fail "owners are $owners"
expected=(
  /usr/bin/zentrava /usr/bin/zentrava-cli
  /usr/share/zentrava/Profile/general.xml /usr/share/zentrava/Skin/Fashion.qss
  /usr/share/zentrava/Resource/mp4.png
  /usr/share/applications/zentrava.desktop
  /usr/share/icons/hicolor/scalable/apps/zentrava.svg
  /usr/share/metainfo/org.zentrava.zentrava.metainfo.xml
  /usr/share/man/man1/zentrava.1.gz /usr/share/man/man1/zentrava-cli.1.gz
  /usr/share/bash-completion/completions/zentrava-cli
)
for p in "${expected[@]}"; do grep -qxF "$p" <<<"$paths" || fail "missing $p"; done
while IFS= read -r f; do
  grep -qxF "/usr/share/zentrava/$f" <<<"$paths" || fail "data/$f not in /usr/share/zentrava"
done < <(cd "$src/data" && find . -type f | sed 's|^\./||')
for p in /usr/bin/zentrava /usr/bin/zentrava-cli; do
  [ -x "$root$p" ] || fail "$p is not executable"
done
# No text file of the package names the folder it was built in.
if grep -rlIF "$src" "$root" >/dev/null 2>&1; then
  fail "files name the source folder: $(grep -rlIF "$src" "$root" | head -3)"
fi

# The unpacked programs find their data from anywhere.
cli="$root/usr/bin/zentrava-cli"
profiles=$(cd / && "$cli" profiles) || fail "zentrava-cli profiles"
grep -q 'id: zv.common.mp4_h264$' <<<"$profiles" || fail "profiles lack zv.common.mp4_h264"

# Both validators pass on the files as packaged.
desktop="$root/usr/share/applications/zentrava.desktop"
metainfo="$root/usr/share/metainfo/org.zentrava.zentrava.metainfo.xml"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || echo "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
echo "$out"

# AppStream agrees with the menu entry, the screenshots and the version.
xml=$(cat "$metainfo")
for tag in '<name xml:lang="zh_CN">' '<summary xml:lang="zh_CN">' '<p xml:lang="zh_CN">' \
  '<launchable type="desktop-id">zentrava.desktop</launchable>' '<content_rating type="oars-1.1"' \
  "<release version=\"$version\"" '<metadata_license>CC0-1.0</metadata_license>'; do
  grep -qF "$tag" <<<"$xml" || fail "metainfo lacks $tag"
done
desktop_types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
meta_types=$(sed -n 's|.*<mediatype>\(.*\)</mediatype>.*|\1|p' <<<"$xml" | sort)
[ -n "$meta_types" ] && [ "$desktop_types" = "$meta_types" ] ||
  fail "metainfo media types differ from the menu entry's"
desktop_cats=$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n' | sed '/^$/d')
while IFS= read -r cat; do
  grep -qxF "$cat" <<<"$desktop_cats" || fail "category $cat is not the menu entry's"
done < <(sed -n 's|.*<category>\(.*\)</category>.*|\1|p' <<<"$xml")
shots=$(sed -n 's|.*<image>https://[^<]*/\([^/<]*\)</image>.*|\1|p' <<<"$xml")
[ -n "$shots" ] || fail "metainfo has no https screenshots"
for s in $shots; do [ -f "$src/docs/screenshots/$s" ] || fail "screenshot $s not in docs/screenshots"; done

# Manual pages: render without warnings; zentrava-cli(1) has every option of every
# command the unpacked program takes, and the installed folders, not the build's.
export LC_ALL=C.UTF-8 MANWIDTH=100
for page in zentrava zentrava-cli; do
  f="$root/usr/share/man/man1/$page.1.gz"
  warnings=$(man --warnings -l "$f" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
  man -l "$f" 2>/dev/null | col -b >"$tmp/$page.txt"
  grep -q '^NAME' "$tmp/$page.txt" || fail "man $page has no NAME"
done
for word in 添加文件 开始转换所选项目 转换后动作 媒体剪辑 zentrava-cli /usr/share/zentrava; do
  grep -qF -- "$word" "$tmp/zentrava.txt" || fail "zentrava(1) lacks $word"
done
commands=$("$cli" --help | awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
[ -n "$commands" ] || fail "no commands in zentrava-cli --help"
for c in $commands; do
  grep -qE "^ +$c\$" "$tmp/zentrava-cli.txt" || fail "zentrava-cli(1) has no section for $c"
  for o in $("$cli" "$c" --help | awk '/^  -/ { for (i = 1; i <= NF; i++) { w = $i
      sub(/,$/, "", w); if (w ~ /^-/) print w; else break } }'); do
    grep -qE -- "(^|[ ,])$o([ ,]|\$)" "$tmp/zentrava-cli.txt" || fail "zentrava-cli(1) lacks $c $o"
  done
done
grep -qF '(default: /usr/share/zentrava)' <(tr -s ' \n' ' ' <"$tmp/zentrava-cli.txt") ||
  fail "zentrava-cli(1) does not name /usr/share/zentrava"

# Completion, with the unpacked program first on PATH.
completion=$(
  PATH="$root/usr/bin:$PATH"
  cd "$tmp" && mkdir -p "out dir" && "$make_media" "clip one.mkv" || exit 1
  # shellcheck disable=SC1091
  source "$root/usr/share/bash-completion/completions/zentrava-cli"
  complete -p zentrava-cli
  t() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _zentrava_cli zentrava-cli
    printf '%s|' "$*" "${COMPREPLY[@]}"
    echo
  }
  t zentrava-cli ""
  t zentrava-cli convert --
  t zentrava-cli convert --profile zv.common.mp
  t zentrava-cli convert --size ""
  t zentrava-cli convert -o out
  t zentrava-cli info clip
  t zentrava-cli profiles --d
)
echo "$completion"
line() { grep -F "$1|" <<<"$completion" | head -1; }
grep -q 'complete -F _zentrava_cli zentrava-cli' <<<"$completion" || fail "completion not registered"
for c in $commands --help; do
  grep -qF "|$c|" <<<"$(line 'zentrava-cli ')" || fail "completion lacks command $c"
done
convert_opts=$("$cli" convert --help | awk '/^  --/ { print $1 }' | sed 's/,$//')
for o in $convert_opts; do
  grep -qF "|$o|" <<<"$(line 'zentrava-cli convert --')" || fail "completion lacks convert $o"
done
want_ids=$(sed -n 's/.*  id: \(zv\.common\.mp[^ ]*\)$/\1/p' <<<"$profiles" | sort | tr '\n' ' ')
got_ids=$(line 'zentrava-cli convert --profile zv.common.mp' | tr '|' '\n' | sed '1d;/^$/d' | sort |
  tr '\n' ' ')
[ -n "$want_ids" ] && [ "$want_ids" = "$got_ids" ] || fail "profile ids: got '$got_ids', want '$want_ids'"
[ "$(line 'zentrava-cli convert --size ')" = "zentrava-cli convert --size |" ] ||
  fail "completion offers something for --size's value"
[ "$(line 'zentrava-cli convert -o out')" = "zentrava-cli convert -o out|out dir|" ] ||
  fail "completion of -o: $(line 'zentrava-cli convert -o out')"
[ "$(line 'zentrava-cli info clip')" = "zentrava-cli info clip|clip one.mkv|" ] ||
  fail "completion of a media file: $(line 'zentrava-cli info clip')"
[ "$(line 'zentrava-cli profiles --d')" = "zentrava-cli profiles --d|--dir|" ] ||
  fail "completion of profiles --d"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "package contents: ok"
