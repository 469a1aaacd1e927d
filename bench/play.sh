#!/usr/bin/env bash
# Playback benchmark: plays FILE in real time on the headless surface with the
# dummy audio driver and reports shown and dropped pictures, audio/video drift
# and cpu per media second; before it, the cpu per media second of
# `ffmpeg -re -i FILE -f null -` on the same file as the reference.
# Usage: bench/play.sh PLAY_BENCH [FILE]   (default FILE: a generated
# 1080p30 H.264/AAC clip of 20 s; ZV_BENCH_PLAY_SECONDS changes its length)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
bench="$1"
file="${2:-}"
zv_bench_workdir play
if [ -z "$file" ]; then
  secs="${ZV_BENCH_PLAY_SECONDS:-20}"
  file="$media/play_1080p30_${secs}s.mp4"
  echo "making $file"
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t "$secs" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k \
    -shortest "$file"
fi
[ -f "$file" ] || { echo "bench/play.sh: no file $file" >&2; exit 2; }

# cpu seconds (user + system) of a command run to its end
cpu_of() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f" % (u.ru_utime + u.ru_stime))
PY
}

duration="$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$file")"
ref_cpu="$(cpu_of ffmpeg -nostdin -re -i "$file" -f null -)"
ref="$(python3 -c "print('%.3f' % ($ref_cpu / $duration))")"
out="$(SDL_AUDIODRIVER=dummy "$bench" "$file")"
echo "$out" | sed '$d'
last="$(echo "$out" | tail -n 1)"
cpu="$(echo "$last" | sed -n 's/.*cpu \([0-9.]*\) s per media second.*/\1/p')"
python3 -c "print('cpu ratio: %.2f x the reference' % (${cpu:-0} / $ref if $ref > 0 else 0))"
echo "reference: ffmpeg -re -i FILE -f null -: cpu $ref s per media second"
echo "$last"
