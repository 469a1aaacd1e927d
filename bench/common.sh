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

