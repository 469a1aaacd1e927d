#!/usr/bin/env bash
# Idle rows: what N probed items with their thumbnails hold (threads and
# resident memory) once they are filled, as the list's rows do after an add.
# The ffmpeg tools keep no rows: the figures stand alone.
#
# Usage: bench/idle_rows.sh ZV_IDLE_ROWS_BENCH
# Environment: ZV_BENCH_ROWS (items, default 200), ZV_BENCH_SIZE (picture
# size, default 1920x1080), ZV_BENCH_WORKDIR (folder for the files).
set -euo pipefail

prog="${1:?usage: bench/idle_rows.sh ZV_IDLE_ROWS_BENCH}"
rows="${ZV_BENCH_ROWS:-200}"
size="${ZV_BENCH_SIZE:-1920x1080}"
command -v ffmpeg >/dev/null || { echo "idle rows bench: ffmpeg is needed" >&2; exit 1; }
[ -x "$prog" ] || { echo "idle rows bench: no program $prog" >&2; exit 1; }

. "$(dirname "$0")/common.sh"
zv_bench_workdir rows

# One phone-like clip (H.264 high, AAC), copied: every row is a file of its own.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=30:duration=3" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" \
  -c:v libx264 -preset veryfast -c:a aac "$media/clip.mp4"
files=()
for ((i = 1; i <= rows; i++)); do
  cp "$media/clip.mp4" "$media/clip-$i.mp4"
  files+=("$media/clip-$i.mp4")
done
echo "idle rows: $rows files of $size H.264 in $media"
"$prog" "${files[@]}"
