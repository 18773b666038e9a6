# Debian packages the build and the tests need. Sourced by tools/test and tools/run.
KELMORA_PACKAGES=(
  cmake ninja-build g++ ccache python3 python3-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  qt6-base-dev qt6-translations-l10n fonts-ipafont-gothic xvfb xauth openbox libxcb1-dev
  clang-14 libclang-rt-14-dev
)

# Installs the packages that are missing: as root directly, otherwise through sudo. Without
# either it names the missing packages and the command that installs them, and fails.
kelmora_install_packages() {
  local missing=()
  for p in "${KELMORA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      {
        echo "These Debian packages are missing: ${missing[*]}"
        echo "Install them as root, then run this again:"
        echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
      } >&2
      return 1
    fi
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
