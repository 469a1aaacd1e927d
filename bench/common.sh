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
