#!/usr/bin/env bash
# Playback in the play control panel on a virtual X display: plays FILE for
# ZV_BENCH_PLAY_SECONDS (10) seconds with the dummy audio driver and reports
# shown and dropped pictures in the headless benchmark's format.
# Usage: bench/play_widget.sh PLAY_WIDGET_BENCH [FILE]   (the program is
# src/player/ui/play_widget_bench.cpp; default FILE: a
# generated 1080p30 H.264/AAC clip a little longer than the playing time)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
bench="$1"
file="${2:-}"
secs="${ZV_BENCH_PLAY_SECONDS:-10}"
zv_bench_workdir play-widget
if [ -z "$file" ]; then
  file="$media/play_1080p30_$((secs + 2))s.mp4"
  echo "making $file"
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t "$((secs + 2))" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k \
    -shortest "$file"
fi
[ -f "$file" ] || { echo "bench/play_widget.sh: no file $file" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "bench/play_widget.sh: xvfb-run is needed" >&2; exit 2; }
# The headless player on the same file first, for comparison on this machine now.
headless="$(dirname "$bench")/zv_play_bench"
if [ -x "$headless" ]; then
  echo "headless on the same file: $(SDL_AUDIODRIVER=dummy "$headless" "$file" 2>/dev/null | tail -n 1)"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
err="$work/widget.err"
out="$(SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" "$file" "$secs" 2>"$err")" ||
  { cat "$err" >&2; exit 1; }
echo "$out" | sed '$d'
echo "$out" | tail -n 1
