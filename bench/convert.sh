#!/usr/bin/env bash
# Conversion benchmarks: a generated 1080p30 H.264/AAC clip converted to 720p
# H.264 (medium, 2 Mb/s) + AAC (128 kb/s, 44.1 kHz) by zentrava-cli and by the
# ffmpeg command-line tool in the same run, rounds alternating which side goes
# first; the medians of the per-round ratios of wall time, cpu time (user +
# system) and peak memory are reported.
#
#   single     one file, one process each side
#   batch      six files: zentrava-cli converts them as many at a time as it
#              chooses (--jobs auto), ffmpeg one after another (its times
#              summed, its memory the largest)
#   batch30    thirty short 1080p files (ZV_BENCH_BATCH_SECONDS each, default 4):
#              zentrava-cli with --jobs auto and with all thirty at once
#              (--jobs 30) against ffmpeg one after another; wall time, cpu
#              time and peak memory (maximum resident size) of each, with
#              the ratios to ffmpeg
#   watermark  zentrava-cli with a text watermark against zentrava-cli without
#   onethread  one thread per codec (--threads 1, the first 5 s): the overlapped
#              stages against the serial loop (ZENTRAVA_SERIAL_LOOP=1)
#   twoout     an MP4 and an MP3 of the one file in one pass (--profile given
#              twice: read and decoded once) against the two as separate
#              conversions one after another (their times summed)
#   farm       the one file as ZV_BENCH_CHUNKS (default 3) chunk jobs run at once
#              by GNU parallel, then the join, against ffmpeg (not in the default
#              parts)
#
# Each part waits for the load of the part before it to settle (at most
# ZV_BENCH_SETTLE seconds, default 240); the load average is printed before and
# after each part, with a warning when the machine was busy before it (1-minute
# load above a quarter of the cores); the last line says whether any part
# started on a busy machine.
#
# Usage: bench/convert.sh ZENTRAVA_CLI [single|batch|batch30|watermark|onethread|twoout|farm]...
#        (default: all but farm)
# Environment: ZV_BENCH_RUNS (rounds, default 5; batch30: ZV_BENCH_BATCH_RUNS,
# default 3), ZV_BENCH_SECONDS (clip length, default 20), ZV_BENCH_BATCH_SECONDS,
# ZV_BENCH_WORKDIR (folder for the files, default a fresh temp folder),
# ZV_BENCH_SETTLE (longest wait for the load to settle, seconds).
set -euo pipefail

cli="${1:?usage: bench/convert.sh ZENTRAVA_CLI [single|batch|batch30|watermark|onethread|twoout|farm]...}"
shift
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(single batch batch30 watermark onethread twoout)
for p in "${parts[@]}"; do
  case "$p" in
    single|batch|batch30|watermark|onethread|twoout|farm) ;;
    *) echo "convert bench: unknown part '$p'" >&2; exit 2 ;;
  esac
done
runs="${ZV_BENCH_RUNS:-5}"
seconds="${ZV_BENCH_SECONDS:-20}"
batch_runs="${ZV_BENCH_BATCH_RUNS:-3}"
batch_seconds="${ZV_BENCH_BATCH_SECONDS:-4}"
for tool in ffmpeg awk; do
  command -v "$tool" >/dev/null || { echo "convert bench: $tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "convert bench: GNU time (/usr/bin/time) is needed" >&2; exit 1; }
[ -x "$cli" ] || { echo "convert bench: no program $cli" >&2; exit 1; }

. "$(dirname "$0")/common.sh"
zv_bench_workdir convert

src="$media/source 1080p.mp4"
if [ ! -s "$src" ]; then
  echo "convert bench: making a ${seconds} s 1080p30 H.264/AAC clip"
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k "$src"
fi
batch=()
for i in 1 2 3 4 5 6; do
  f="$media/batch $i.mp4"
  [ -e "$f" ] || cp -- "$src" "$f"
  batch+=("$f")
done
# Thirty short files, made only when that part runs.
batch30=()
make_batch30() {
  local short="$media/short 1080p.mp4" i f
  if [ ! -s "$short" ]; then
    echo "convert bench: making a ${batch_seconds} s 1080p30 H.264/AAC clip for the batch of thirty"
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$batch_seconds" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$batch_seconds" \
      -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k "$short"
  fi
  for i in $(seq -w 1 30); do
    f="$media/thirty $i.mp4"
    [ -e "$f" ] || cp -- "$short" "$f"
    batch30+=("$f")
  done
}

# The same work on both sides.
zv_args=(convert --profile zv.common.mp4_h264 --video H.264 --audio AAC --size 1280x720
         --vbitrate 2000K --abitrate 128K --samplerate 44100 --opt preset=medium)
ff_args=(-vf scale=1280:720 -c:v libx264 -preset medium -b:v 2M
         -c:a aac -b:a 128k -ar 44100)


zv_single() { rm -rf -- "$out"/*; measured "$cli" "${zv_args[@]}" -o "$out" "$src"; }
zv_watermark() {
  rm -rf -- "$out"/*
  measured "$cli" "${zv_args[@]}" --watermark "Zentrava 水印" --wm-pos 5,90 -o "$out" "$src"
}
zv_one() {
  rm -rf -- "$out"/*
  measured "$cli" "${zv_args[@]}" --threads 1 --clip 0-5 -o "$out" "$src"
}
zv_one_serial() {
  rm -rf -- "$out"/*
  measured env ZENTRAVA_SERIAL_LOOP=1 "$cli" "${zv_args[@]}" --threads 1 --clip 0-5 -o "$out" "$src"
}
chunks="${ZV_BENCH_CHUNKS:-3}"
# The chunk jobs at once under GNU parallel, then the join: one measured run.
zv_farm() {
  rm -rf -- "$out"/*
  measured bash -c '
    cli="$1" src="$2" out="$3" n="$4"; shift 4
    parallel --will-cite -q -j "$n" "$cli" "$@" --chunk "{}/$n" -o "$out/chunks" "$src" ::: $(seq "$n") &&
      "$cli" join "${@:2}" -o "$out" "$src" "$out"/chunks/*.chunk-*-of-"$n".mp4' \
    _ "$cli" "$src" "$out" "$chunks" "${zv_args[@]}"
}
# An MP4 and an MP3 of one file: one pass, and two conversions (summed).
zv_two_outputs() {
  rm -rf -- "$out"/*
  measured "$cli" "${zv_args[@]}" --profile MP3 -o "$out" "$src"
}
zv_two_runs() {
  rm -rf -- "$out"/*
  local w1 c1 m1 w2 c2 m2
  read -r w1 c1 m1 < <(measured "$cli" "${zv_args[@]}" -o "$out" "$src")
  read -r w2 c2 m2 < <(measured "$cli" convert --profile MP3 --abitrate 128K -o "$out" "$src")
  awk -v a="$w1" -v b="$w2" -v c="$c1" -v d="$c2" -v m="$m1" -v n="$m2" \
    'BEGIN { printf "%.3f %.3f %d\n", a + b, c + d, (m > n ? m : n) }'
}
ff_single() { rm -rf -- "$out"/*; measured ffmpeg -v error -y -i "$src" "${ff_args[@]}" "$out/ff.mp4"; }
zv_batch() { rm -rf -- "$out"/*; measured "$cli" "${zv_args[@]}" -o "$out" "${batch[@]}"; }
# Conversions one after another: times add up, memory is the largest one.
ff_batch() { ff_one_after_another "${batch[@]}"; }
ff_one_after_another() {
  rm -rf -- "$out"/*
  local f sum_w=0 sum_c=0 max_m=0 w c m
  for f in "$@"; do
    read -r w c m < <(measured ffmpeg -v error -y -i "$f" "${ff_args[@]}" "$out/$(basename "$f")")
    sum_w="$(awk -v a="$sum_w" -v b="$w" 'BEGIN { print a + b }')"
    sum_c="$(awk -v a="$sum_c" -v b="$c" 'BEGIN { print a + b }')"
    [ "$m" -gt "$max_m" ] && max_m="$m"
  done
  printf '%.3f %.3f %d\n' "$sum_w" "$sum_c" "$max_m"
}

zv_batch30_auto() { rm -rf -- "$out"/*; measured "$cli" "${zv_args[@]}" -o "$out" "${batch30[@]}"; }
zv_batch30_all() {
  rm -rf -- "$out"/*
  measured "$cli" "${zv_args[@]}" --jobs "${#batch30[@]}" -o "$out" "${batch30[@]}"
}
ff_batch30() { ff_one_after_another "${batch30[@]}"; }


# compare3 NAME A LA B LB C LC: alternating rounds of three sides (the order
# turns each round); the medians of each side and the ratios of A and B to C.
compare3() {
  local name="$1" r i k w c m
  local fns=("$2" "$4" "$6") labels=("$3" "$5" "$7")
  local -a walls=() cpus=() mems=() ratios_w=() ratios_m=()
  echo
  echo "$name: $batch_runs rounds (${labels[0]}, ${labels[1]} and ${labels[2]})"
  for ((r = 1; r <= batch_runs; r++)); do
    local -a res=()
    for ((k = 0; k < 3; k++)); do
      i=$(((k + r - 1) % 3))
      res[i]="$("${fns[$i]}")"
    done
    local line="  round $r:"
    local -a rw=() rm=()
    for ((i = 0; i < 3; i++)); do
      read -r w c m <<<"${res[$i]}"
      walls[i]+="$w "; cpus[i]+="$c "; mems[i]+="$m "
      rw[i]="$w"; rm[i]="$m"
      line+="$(printf ' %s %.2f s cpu %.1f s peak %d MiB |' "${labels[$i]}" "$w" "$c" $((m / 1024)))"
    done
    for ((i = 0; i < 2; i++)); do
      ratios_w[i]+="$(ratio "${rw[$i]}" "${rw[2]}") "
      ratios_m[i]+="$(ratio "${rm[$i]}" "${rm[2]}") "
    done
    echo "${line%|}"
  done
  for ((i = 0; i < 3; i++)); do
    printf '  median %s: wall %.2f s  cpu %.1f s  peak %d MiB\n' "${labels[$i]}" \
      "$(printf '%s\n' ${walls[$i]} | median)" "$(printf '%s\n' ${cpus[$i]} | median)" \
      "$(($(printf '%s\n' ${mems[$i]} | median | awk '{ printf "%d", $1 }') / 1024))"
  done
  for ((i = 0; i < 2; i++)); do
    printf '  median ratios %s / %s: wall %.2f  peak memory %.2f\n' "${labels[$i]}" "${labels[2]}" \
      "$(printf '%s\n' ${ratios_w[$i]} | median)" "$(printf '%s\n' ${ratios_m[$i]} | median)"
  done
}

busy=0
for p in "${parts[@]}"; do
  zv_bench_settle
  zv_bench_load "before $p" || busy=1
  case "$p" in
    single) compare "single file (1080p30 ${seconds} s -> 720p H.264 2 Mb/s + AAC 128k)" \
              zv_single zentrava-cli ff_single ffmpeg ;;
    batch) compare "batch of six (--jobs auto against one after another)" \
             zv_batch zentrava-cli ff_batch ffmpeg ;;
    batch30)
      make_batch30
      compare3 "batch of thirty ${batch_seconds} s 1080p files (auto, all at once, one after another)" \
        zv_batch30_auto "auto" zv_batch30_all "all-at-once" ff_batch30 "ffmpeg" ;;
    watermark) compare "watermark (on against off)" \
                 zv_watermark "zentrava-cli+wm" zv_single zentrava-cli ;;
    onethread) compare "one thread per codec (first 5 s; stages against the serial loop)" \
                 zv_one stages zv_one_serial serial ;;
    twoout) compare "an MP4 and an MP3 of one file (one pass against two conversions)" \
              zv_two_outputs "one-pass" zv_two_runs "two-runs" ;;
    farm)
      command -v parallel >/dev/null || { echo "convert bench: GNU parallel is needed" >&2; exit 1; }
      compare "farm on this machine ($chunks chunk jobs under GNU parallel + join)" \
        zv_farm "zentrava-cli farm" ff_single ffmpeg ;;
  esac
  # The load just after a part is mostly that part's own work: shown, not judged.
  read -r load1 load5 load15 rest </proc/loadavg
  echo "  load average after $p: $load1 $load5 $load15 ($(nproc) cores; mostly this part's own work)"
done
echo
if [ "$busy" = 1 ]; then
  echo "convert bench: warning: the machine was busy before some part; compare only idle figures"
else
  echo "convert bench: the machine was idle (load below a quarter of the cores) before every part"
fi
exit 0
