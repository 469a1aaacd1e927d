# Sourced by the bench scripts: the work folder with media/ and out/ in it.
# zv_bench_workdir NAME: uses ZV_BENCH_WORKDIR when set, else a fresh temp
# folder that is removed when the script exits. Sets work, media and out.
zv_bench_workdir() {
  zv_own_workdir=""
  work="${ZV_BENCH_WORKDIR:-}"
  if [ -z "$work" ]; then
    work="$(mktemp -d "${TMPDIR:-/tmp}/zv-bench-$1.XXXXXX")"
    zv_own_workdir="$work"
  fi
  # shellcheck disable=SC2317  # run by the EXIT trap
  zv_bench_cleanup() { [ -n "$zv_own_workdir" ] && rm -rf -- "$zv_own_workdir"; return 0; }
  trap zv_bench_cleanup EXIT
  media="$work/media"
  out="$work/out"
  mkdir -p "$media" "$out"
}

# zv_bench_load WHEN: prints the load average (1, 5, 15 minutes) with WHEN
# ("before single", ...) and warns on stderr and stdout when the 1-minute load
# is above a quarter of the cores: figures taken then are a busy machine's.
# Returns 1 when it warned.
zv_bench_load() {
  local cores load1 load5 load15 rest
  cores="$(nproc)"
  read -r load1 load5 load15 rest </proc/loadavg
  echo "  load average $1: $load1 $load5 $load15 ($cores cores)"
  if awk -v l="$load1" -v c="$cores" 'BEGIN { exit !(l > c / 4) }'; then
    echo "  warning: the machine was busy $1 (load $load1 above a quarter of $cores cores);" \
      "these figures are not an idle machine's"
    return 1
  fi
  return 0
}

# zv_bench_settle: waits until the 1-minute load average is at most a quarter
# of the cores, at most ZV_BENCH_SETTLE seconds (default 240), so that a part
# does not start in the load the part before it left; says how long it waited.
zv_bench_settle() {
  local cores load1 rest waited=0 limit="${ZV_BENCH_SETTLE:-240}"
  cores="$(nproc)"
  while :; do
    read -r load1 rest </proc/loadavg
    awk -v l="$load1" -v c="$cores" 'BEGIN { exit !(l > c / 4) }' || break
    [ "$waited" -ge "$limit" ] && break
    sleep 5
    waited=$((waited + 5))
  done
  [ "$waited" -gt 0 ] && echo "  waited ${waited} s for the load to settle"
  return 0
}


# measured COMMAND...: runs it under GNU time (in $work); prints "wall cpu peak_kib".
measured() {
  local t="$work/time.txt"
  /usr/bin/time -f '%e %U %S %M' -o "$t" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "bench: failed: $*" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  }
  awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$t"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.4f\n", a / b; else print "nan" }'; }

# compare NAME A-FUNCTION A-LABEL B-FUNCTION B-LABEL: alternating rounds,
# medians; sets last_ratio to the median wall ratio A / B.
last_ratio=""
compare() {
  local name="$1" fa="$2" la="$3" fb="$4" lb="$5" r a b
  local aw ac am bw bc bm
  local rw=() rc=() rmem=() aws=() bws=()
  echo
  echo "$name: $runs alternating rounds ($la against $lb)"
  # One untimed round warms the caches and checks that both sides work.
  "$fa" >/dev/null
  "$fb" >/dev/null
  for ((r = 1; r <= runs; r++)); do
    if ((r % 2)); then a="$("$fa")"; b="$("$fb")"; else b="$("$fb")"; a="$("$fa")"; fi
    read -r aw ac am <<<"$a"
    read -r bw bc bm <<<"$b"
    rw+=("$(ratio "$aw" "$bw")"); rc+=("$(ratio "$ac" "$bc")"); rmem+=("$(ratio "$am" "$bm")")
    aws+=("$aw"); bws+=("$bw")
    printf '  round %d: %s wall %6.2f s cpu %7.2f s peak %7d KiB | %s wall %6.2f s cpu %7.2f s peak %7d KiB\n' \
      "$r" "$la" "$aw" "$ac" "$am" "$lb" "$bw" "$bc" "$bm"
  done
  printf '  median wall: %s %.2f s, %s %.2f s\n' "$la" "$(printf '%s\n' "${aws[@]}" | median)" \
    "$lb" "$(printf '%s\n' "${bws[@]}" | median)"
  last_ratio="$(printf '%s\n' "${rw[@]}" | median)"
  printf '  median ratios %s / %s: wall %.2f  cpu %.2f  peak memory %.2f\n' "$la" "$lb" \
    "$last_ratio" "$(printf '%s\n' "${rc[@]}" | median)" "$(printf '%s\n' "${rmem[@]}" | median)"
}
