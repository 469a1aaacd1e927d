#!/usr/bin/env bash
# The effects editor's burnt-subtitle preview: what drawing the look of an SRT
# costs per shown time at three output sizes, against the ffmpeg CLI drawing
# the same subtitles with the same filter on as many transparent pictures.
#
# Usage: bench/subtitle_look.sh ZV_SUBTITLE_LOOK_BENCH
# Environment: ZV_BENCH_LOOKS (times drawn, default 500), ZV_BENCH_WORKDIR.
set -euo pipefail

prog="${1:?usage: bench/subtitle_look.sh ZV_SUBTITLE_LOOK_BENCH}"
looks="${ZV_BENCH_LOOKS:-500}"
command -v ffmpeg >/dev/null || { echo "subtitle look bench: ffmpeg is needed" >&2; exit 1; }
[ -x "$prog" ] || { echo "subtitle look bench: no program $prog" >&2; exit 1; }

. "$(dirname "$0")/common.sh"
zv_bench_workdir subtitles

# A line every second for 0.6 s, two rows of Chinese.
srt="$media/film.srt"
: >"$srt"
for ((i = 0; i < looks / 25 + 1; i++)); do
  printf '%d\n00:%02d:%02d,000 --> 00:%02d:%02d,600\n第 %d 句字幕\n今晚的月亮真圆啊\n\n' \
    $((i + 1)) $((i / 60)) $((i % 60)) $((i / 60)) $((i % 60)) $((i + 1)) >>"$srt"
done
zv_bench_load before || true
"$prog" "$srt" "$looks" 640x360 1280x720 1920x1080
for size in 640x360 1280x720 1920x1080; do
  start=$(date +%s.%N)
  ffmpeg -v error -f lavfi -i "color=c=black@0.0:s=$size:r=25,format=bgra" -frames:v "$looks" \
    -vf "subtitles=filename=$srt:alpha=1" -f null -
  end=$(date +%s.%N)
  echo "ffmpeg $size: $looks pictures in $(echo "($end - $start) * 1000" | bc) ms"
done
