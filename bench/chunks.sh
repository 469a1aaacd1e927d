#!/usr/bin/env bash
# One long file encoded in chunks at once inside zentrava-cli: a generated
# 1080p30 H.264/AAC clip (ZV_BENCH_CHUNK_SECONDS, default 60) to 720p H.264
# (medium, 2 Mb/s) + AAC (128 kb/s, 44.1 kHz), rounds alternating which side
# goes first; the medians of the per-round ratios of wall time, cpu time and
# peak memory.
#
#   chunks     zentrava-cli --chunks auto against the ffmpeg command-line tool
#   pieces     zentrava-cli --chunks auto against --chunks 1 (one piece)
#   twocores   on two processors (taskset -c 0,1): --chunks auto and
#              --chunks 2 against one piece; neither may be slower
#   counts     --chunks N against the ffmpeg command-line tool for each N of
#              ZV_BENCH_CHUNK_COUNTS (default "3 4 5 6 8"): which count the
#              machine does best with (not run by default)
#
# Each part waits for the load to settle first and prints the load average
# before and after it (see common.sh).
#
# Usage: bench/chunks.sh ZENTRAVA_CLI [chunks|pieces|twocores|counts]...
# (default: chunks pieces twocores)
# Environment: ZV_BENCH_RUNS (rounds, default 5), ZV_BENCH_CHUNK_SECONDS,
# ZV_BENCH_WORKDIR, ZV_BENCH_SETTLE, ZV_BENCH_CHUNK_COUNTS.
set -euo pipefail

cli="${1:?usage: bench/chunks.sh ZENTRAVA_CLI [chunks|pieces|twocores|counts]...}"
shift
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(chunks pieces twocores)
for p in "${parts[@]}"; do
  case "$p" in
    chunks|pieces|twocores|counts) ;;
    *) echo "chunks bench: unknown part '$p'" >&2; exit 2 ;;
  esac
done
runs="${ZV_BENCH_RUNS:-5}"
seconds="${ZV_BENCH_CHUNK_SECONDS:-60}"
for tool in ffmpeg awk taskset; do
  command -v "$tool" >/dev/null || { echo "chunks bench: $tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "chunks bench: GNU time (/usr/bin/time) is needed" >&2; exit 1; }
[ -x "$cli" ] || { echo "chunks bench: no program $cli" >&2; exit 1; }

. "$(dirname "$0")/common.sh"
zv_bench_workdir chunks

src="$media/long 1080p.mp4"
if [ ! -s "$src" ]; then
  echo "chunks bench: making a ${seconds} s 1080p30 H.264/AAC clip"
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k "$src"
fi

zv_args=(convert --profile zv.common.mp4_h264 --video H.264 --audio AAC --size 1280x720
         --vbitrate 2000K --abitrate 128K --samplerate 44100 --opt preset=medium)
ff_args=(-vf scale=1280:720 -c:v libx264 -preset medium -b:v 2M
         -c:a aac -b:a 128k -ar 44100)


# A side runs on all processors, or on the two of $pin.
pin=()
zv_chunks() { rm -rf -- "$out"/*; measured "${pin[@]}" "$cli" "${zv_args[@]}" --chunks "$1" -o "$out" "$src"; }
zv_auto() { zv_chunks auto; }
zv_two() { zv_chunks 2; }
zv_one() { zv_chunks 1; }
count=2
zv_count() { zv_chunks "$count"; }
ff_one() { rm -rf -- "$out"/*; measured "${pin[@]}" ffmpeg -v error -y -i "$src" "${ff_args[@]}" "$out/ff.mp4"; }


# Slower means more than 3 % over, the spread of rounds on a quiet machine;
# only the machine's own choice (auto) fails the script.
check_not_slower() {
  if awk -v r="$1" 'BEGIN { exit !(r > 1.03) }'; then
    echo "  FAIL: $2 is slower than one piece on two processors (ratio $1)"
    [ "$2" = "--chunks auto" ] && slower=1
  else
    echo "  ok: $2 is not slower than one piece on two processors (ratio $1)"
  fi
}

busy=0
slower=0
for p in "${parts[@]}"; do
  zv_bench_settle
  zv_bench_load "before $p" || busy=1
  case "$p" in
    chunks)
      pin=()
      compare "one file in chunks (1080p30 ${seconds} s -> 720p H.264 2 Mb/s + AAC 128k, --chunks auto)" \
        zv_auto "zentrava-cli chunks" ff_one ffmpeg
      echo "  target 0.60, goal 0.55: $(awk -v r="$last_ratio" 'BEGIN { print (r <= 0.55 ? "goal met" : r <= 0.60 ? "target met" : "target missed") }')" ;;
    pieces)
      pin=()
      compare "chunks against one piece (--chunks auto against --chunks 1)" \
        zv_auto "chunks" zv_one "one-piece" ;;
    twocores)
      pin=(taskset -c 0,1)
      compare "two processors (taskset -c 0,1): --chunks auto against one piece" \
        zv_auto "auto" zv_one "one-piece"
      check_not_slower "$last_ratio" "--chunks auto"
      compare "two processors (taskset -c 0,1): --chunks 2 against one piece" \
        zv_two "two-chunks" zv_one "one-piece"
      check_not_slower "$last_ratio" "--chunks 2"
      pin=() ;;
    counts)
      pin=()
      for count in ${ZV_BENCH_CHUNK_COUNTS:-3 4 5 6 8}; do
        compare "--chunks $count against ffmpeg" zv_count "chunks-$count" ff_one ffmpeg
      done ;;
  esac
  read -r load1 load5 load15 rest </proc/loadavg
  echo "  load average after $p: $load1 $load5 $load15 ($(nproc) cores; mostly this part's own work)"
done
echo
if [ "$busy" = 1 ]; then
  echo "chunks bench: warning: the machine was busy before some part; compare only idle figures"
else
  echo "chunks bench: the machine was idle (load below a quarter of the cores) before every part"
fi
[ "$slower" = 0 ]
