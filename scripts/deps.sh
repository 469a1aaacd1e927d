# Sourced by scripts/run and scripts/test: installs the Debian packages the
# project needs when any is missing (sudo when not root).
ZV_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libavformat-dev libavcodec-dev libavfilter-dev libavdevice-dev libavutil-dev
  libswscale-dev libswresample-dev libsdl2-dev
  qt6-base-dev qt6-svg-dev libqt6svg6 libpugixml-dev libgtest-dev
  fonts-noto-cjk xvfb xauth ffmpeg clang-format git
  qt6-translations-l10n
  dbus-daemon
  dpkg-dev desktop-file-utils appstream man-db bsdextrautils xz-utils
  parallel
  libfreetype-dev libfontconfig-dev
)

zv_install_deps() {
  local missing=()
  for p in "${ZV_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zv_build() {
  local build_dir="$1"; shift
  cmake -S "$ZV_ROOT" -B "$build_dir" -G Ninja "$@"
  cmake --build "$build_dir" -j "$(nproc)"
}
