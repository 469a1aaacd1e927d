#!/usr/bin/env bash
# Playback benchmark: plays FILE in real time on the headless surface with the
# dummy audio driver and reports shown and dropped pictures, audio/video drift
# and cpu per media second; before it, the cpu per media second of
# `ffmpeg -re -i FILE -f null -` on the same file as the reference.
# Usage: bench/play.sh PLAY_BENCH [FILE]   (default FILE: a generated
# 1080p30 H.264/AAC clip of 20 s; ZV_BENCH_PLAY_SECONDS changes its length)
#        bench/play.sh PLAY_BENCH [FILE] --seek T1,T2,... [--seek-pictures DIR]
# seeks the paused player to each time (default FILE: 30 s of 1080p25 with a
# keyframe every 8 s), reports each seek's time, saves the shown pictures as
# DIR/seek_N.png and sets each against the source's picture at that time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
bench="$1"
shift
file=""
seeks=""
pictures=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seek) seeks="$2"; shift 2 ;;
    --seek-pictures) pictures="$2"; shift 2 ;;
    *) file="$1"; shift ;;
  esac
done
zv_bench_workdir play

if [ -n "$seeks" ]; then
  if [ -z "$file" ]; then
    file="$media/seek_1080p25_gop8s.mp4"
    if [ ! -f "$file" ]; then
      echo "making $file"
      ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=25" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000" \
        -t 30 -c:v libx264 -preset veryfast -pix_fmt yuv420p \
        -g 200 -keyint_min 200 -sc_threshold 0 -c:a aac -b:a 128k -shortest "$file"
    fi
  fi
  [ -f "$file" ] || { echo "bench/play.sh: no file $file" >&2; exit 2; }
  keep="$pictures"
  [ -n "$pictures" ] || pictures="$work/seek_pictures"
  mkdir -p "$pictures"
  pictures="$(cd "$pictures" && pwd)"
  SDL_AUDIODRIVER=dummy "$bench" "$file" --seek "$seeks" --seek-pictures "$pictures"
  n=0
  IFS=',' read -ra times <<< "$seeks"
  for t in "${times[@]}"; do
    n=$((n + 1))
    ppm="$pictures/seek_$n.ppm"
    [ -f "$ppm" ] || continue
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$ppm" "$pictures/seek_$n.png"
    rm -f "$ppm"
    # The source's picture at t: the last one that starts at or before it.
    ref="$work/ref_$n.png"
    end="$(python3 -c "print($t + 0.0005)")"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$file" -an \
      -vf "trim=end=$end" -f image2 -update 1 "$ref"
    psnr="$(ffmpeg -nostdin -hide_banner -i "$pictures/seek_$n.png" -i "$ref" \
      -lavfi psnr -f null - 2>&1 | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -n 1)"
    echo "seek_$n.png against the source's picture at $t s: PSNR ${psnr:-?} dB"
  done
  [ -n "$keep" ] && echo "pictures in $pictures"
  exit 0
fi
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
