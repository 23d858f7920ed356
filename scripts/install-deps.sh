#!/usr/bin/env bash
# Installs what building and testing Vexlorin needs on Debian 12: the system
# packages (apt-get, as root or through sudo) and the npm packages (npm ci).
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config nodejs npm
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libsecret-1-dev libsodium-dev libargon2-dev
  libssl-dev
  libbrotli-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  # tests: a real window under Xvfb, a real Secret Service, independent tools
  xvfb xauth xdotool xclip x11-utils dbus dbus-x11 gnome-keyring libsecret-tools
  # the accessibility bus GLib starts for the host where no session bus runs
  at-spi2-core util-linux
  argon2 minisign openssl brotli chromium fonts-dejavu-core imagemagick
  # checks: C++ formatting
  clang-format
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# nodejs/npm may come from elsewhere; only ask apt for them when node is absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  echo "Installing Debian packages: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, exactly as locked (this also brings Node 22 for the npm scripts).
lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -f node_modules/.vexlorin-lock ]] || [[ "$(cat node_modules/.vexlorin-lock)" != "$lock_hash" ]]; then
  npm ci --no-audit --no-fund
  echo "$lock_hash" > node_modules/.vexlorin-lock
fi
