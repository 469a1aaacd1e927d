# Sourced by scripts/bench: keeps docs/benchmarks.md, the figures of the last
# run of each section with the machine and the load it ran on.
#   zv_page_machine                  one line: cores, cpu model, memory, kernel, ffmpeg
#   zv_page_update PAGE SECTION FILE replaces SECTION's block of PAGE with the run in FILE
#                                    (the other sections' blocks stay as they were)

zv_page_machine() {
  local model mem ff
  model="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  mem="$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
  ff="$(ffmpeg -hide_banner -version 2>/dev/null | head -n 1 | awk '{ print $3 }')"
  echo "$(nproc) cores (${model:-unknown cpu}), $mem, Linux $(uname -r), ffmpeg ${ff:-?}"
}

# The lines of a section's run worth a table row: ratios against the ffmpeg
# tools, playback drops and drift, seeks, the rows' threads and memory.
zv_page_figures() {
  grep -E 'ratio|dropped|drift|seek:|threads|VmRSS|warning:' "$1" | sed 's/^[[:space:]]*//' || true
}

zv_page_update() {
  local page="$1" section="$2" run="$3" block tmp
  block="$(mktemp)"
  tmp="$(mktemp)"
  {
    echo "<!-- section $section -->"
    echo "## $section"
    echo
    echo "Run $(date -u '+%Y-%m-%d %H:%M UTC') on commit $(git -C "$ZV_ROOT" rev-parse --short HEAD 2>/dev/null || echo '?'):"
    echo "$(zv_page_machine)."
    echo
    echo "| figure |"
    echo "|---|"
    zv_page_figures "$run" | sed 's/|/\\|/g; s/^/| /; s/$/ |/'
    echo
    echo '```'
    cat "$run"
    echo '```'
    echo "<!-- end $section -->"
  } >"$block"
  if [ ! -f "$page" ]; then
    {
      echo "# Benchmarks"
      echo
      echo "Written by \`scripts/bench\`: each section's last run, its ratios against the ffmpeg"
      echo "command-line tools doing the same work in the same run, with the machine and its load"
      echo "average before the section (the machines are shared: a load above a quarter of the"
      echo "cores is flagged in the run)."
    } >"$page"
  fi
  # Drop the section's old block, then put the new one where it was (or at the end).
  awk -v s="$section" -v blockfile="$block" '
    function put() { while ((getline l < blockfile) > 0) print l; close(blockfile); done = 1 }
    $0 == "<!-- section " s " -->" { skip = 1; put(); next }
    skip && $0 == "<!-- end " s " -->" { skip = 0; next }
    !skip { print }
    END { if (!done) { print ""; put() } }
  ' "$page" >"$tmp"
  mv "$tmp" "$page"
  rm -f "$block"
}
