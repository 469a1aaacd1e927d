#!/usr/bin/env bash
# Probe benchmark: media information and a first-picture thumbnail for a folder
# of generated files, by zentrava-cli against the ffmpeg tools doing the same
# work (ffprobe for the information, a one-frame ffmpeg decode to PNG for the
# thumbnail). One process per file on both sides; rounds alternate which side
# goes first, and the median of the per-round time ratios is reported.
#
# Usage: bench/probe.sh ZENTRAVA_CLI
# Environment: ZV_BENCH_RUNS (rounds, default 7), ZV_BENCH_SECONDS (length of
# each generated file, default 3), ZV_BENCH_SIZE (picture size, default 640x360),
# ZV_BENCH_WORKDIR (folder for the files, default a fresh temp folder).
set -euo pipefail

cli="${1:?usage: bench/probe.sh ZENTRAVA_CLI}"
runs="${ZV_BENCH_RUNS:-7}"
seconds="${ZV_BENCH_SECONDS:-3}"
size="${ZV_BENCH_SIZE:-640x360}"
for tool in ffmpeg ffprobe awk; do
  command -v "$tool" >/dev/null || { echo "probe bench: $tool is needed" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "probe bench: no program $cli" >&2; exit 1; }

. "$(dirname "$0")/common.sh"
zv_bench_workdir probe

# name | video encoder | audio encoder (with its options) | extra muxer options
cases=(
  "clip.mp4|libx264|aac"
  "clip.mkv|libx264|aac"
  "clip.avi|mpeg4|libmp3lame"
  "clip.mov|libx264|aac"
  "clip.flv|flv|libmp3lame -ar 44100"
  "clip.wmv|wmv2|wmav2"
  "clip.ogg|libtheora|libvorbis"
  "clip.webm|libvpx|libopus -ar 48000"
  "clip.ts|mpeg2video|mp2"
  "anim.gif|gif|"
  "still.png|png|"
  "tone.wav||pcm_s16le"
  "tone.flac||flac"
  "tone.mp3||libmp3lame"
)

echo "probe bench: making ${#cases[@]} files (${size}, ${seconds} s) in $media"
files=()
videos=()
for c in "${cases[@]}"; do
  IFS='|' read -r name venc aenc <<<"$c"
  args=(-v error -y)
  maps=()
  if [ -n "$venc" ]; then
    if [ "$name" = still.png ]; then
      args+=(-f lavfi -i "testsrc2=size=$size:rate=25")
    else
      args+=(-f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds")
    fi
  fi
  if [ -n "$aenc" ]; then
    args+=(-f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds")
  fi
  if [ -n "$venc" ]; then
    # shellcheck disable=SC2206  # encoder options are separate words
    maps+=(-c:v $venc)
    [ "$name" = still.png ] && maps+=(-frames:v 1)
  fi
  if [ -n "$aenc" ]; then
    # shellcheck disable=SC2206
    maps+=(-c:a $aenc)
  fi
  ffmpeg "${args[@]}" "${maps[@]}" "$media/$name"
  files+=("$media/$name")
  videos+=("$([ -n "$venc" ] && echo 1 || echo 0)")
done

run_zentrava() {
  local i
  for i in "${!files[@]}"; do
    if [ "${videos[$i]}" = 1 ]; then
      "$cli" info "${files[$i]}" --thumbnail "$out/zv.png" >/dev/null
    else
      "$cli" info "${files[$i]}" >/dev/null
    fi
  done
}

run_ffmpeg() {
  local i
  for i in "${!files[@]}"; do
    ffprobe -v error -show_format -show_streams "${files[$i]}" >/dev/null
    if [ "${videos[$i]}" = 1 ]; then
      ffmpeg -v error -y -i "${files[$i]}" -frames:v 1 -update 1 "$out/ff.png"
    fi
  done
}

# Seconds that a function takes, from bash's own clock.
timed() {
  local start end
  start="$EPOCHREALTIME"
  "$@"
  end="$EPOCHREALTIME"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One untimed round checks that both sides do the work and warms the caches.
run_zentrava
run_ffmpeg

zv_times=()
ff_times=()
ratios=()
for ((r = 1; r <= runs; r++)); do
  if ((r % 2)); then
    z="$(timed run_zentrava)"; f="$(timed run_ffmpeg)"
  else
    f="$(timed run_ffmpeg)"; z="$(timed run_zentrava)"
  fi
  zv_times+=("$z"); ff_times+=("$f")
  ratios+=("$(awk -v z="$z" -v f="$f" 'BEGIN { printf "%.4f\n", z / f }')")
  printf '  round %d: zentrava-cli %.3f s, ffprobe+ffmpeg %.3f s\n' "$r" "$z" "$f"
done

zv_med="$(printf '%s\n' "${zv_times[@]}" | median)"
ff_med="$(printf '%s\n' "${ff_times[@]}" | median)"
ratio_med="$(printf '%s\n' "${ratios[@]}" | median)"
ratio_min="$(printf '%s\n' "${ratios[@]}" | sort -g | head -n1)"
ratio_max="$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n1)"

# Peak memory of one file's information and thumbnail, when GNU time is there.
rss=""
if [ -x /usr/bin/time ]; then
  big="${files[0]}"
  zv_kb="$(/usr/bin/time -f '%M' "$cli" info "$big" --thumbnail "$out/zv.png" 2>&1 >/dev/null | tail -n1)"
  ffp_kb="$(/usr/bin/time -f '%M' ffprobe -v error -show_format -show_streams "$big" 2>&1 >/dev/null | tail -n1)"
  ffm_kb="$(/usr/bin/time -f '%M' ffmpeg -v error -y -i "$big" -frames:v 1 -update 1 "$out/ff.png" 2>&1 >/dev/null | tail -n1)"
  rss="$(printf 'peak RSS for %s: zentrava-cli %s KiB, ffprobe %s KiB, ffmpeg %s KiB' \
    "$(basename "$big")" "$zv_kb" "$ffp_kb" "$ffm_kb")"
fi

echo
echo "probe: information + thumbnail of ${#files[@]} files, $runs alternating rounds"
printf '  median time  zentrava-cli %.3f s   ffprobe+ffmpeg %.3f s\n' "$zv_med" "$ff_med"
printf '  ratio zentrava-cli / ffprobe+ffmpeg: median %.2f (min %.2f, max %.2f; below 1 is faster)\n' \
  "$ratio_med" "$ratio_min" "$ratio_max"
[ -n "$rss" ] && echo "  $rss"
exit 0
