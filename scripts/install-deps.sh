#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test, and only those that are
# missing, so a second run costs a few dpkg queries and no network.
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build pkg-config clang-format
    # fuzzing (libFuzzer comes with clang's runtime)
    clang libclang-rt-14-dev
    # libraries
    libssl-dev libcurl4-openssl-dev libsnmp-dev libmodbus-dev libcrypt-dev libxlsxwriter-dev
    qt6-base-dev qt6-charts-dev qt6-svg-dev qt6-translations-l10n libgl-dev libqt6opengl6-dev
    # tests and benchmarks, and the peers the tests start: a real snmpd, an SMTP server, an X
    # server and a window manager for screenshots
    libgtest-dev libgmock-dev libbenchmark-dev procps
    snmpd snmp python3-aiosmtpd python3-prometheus-client python3-openpyxl
    openssl nut-client python3-nut
    # the web gateway: its HTTP library, and the real clients and peers of its tests and benchmark
    libmicrohttpd-dev chromium chromium-driver python3-selenium prometheus nginx wrk
    xvfb xauth x11-utils imagemagick fonts-dejavu-core openbox
    # the Debian packages: their build, lintian, and the scratch root their test installs them in
    debhelper dpkg-dev lintian mmdebstrap iproute2 ccache
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    # Builds in several checkouts of one machine may run this at once: one apt at a time.
    exec 9>/tmp/zentrova-install-deps.lock
    flock 9
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Tests and benchmarks start their own Prometheus and nginx on loopback ports with their own
# configuration; the copies the packages start as system services would only hold ports and disk.
for service in prometheus nginx; do
    if command -v systemctl >/dev/null && systemctl is-enabled "$service" >/dev/null 2>&1; then
        $SUDO systemctl disable --now "$service" >/dev/null 2>&1 || true
    fi
    if [ -x "/etc/init.d/$service" ] && pgrep -x "$service" >/dev/null 2>&1 && ! command -v systemctl >/dev/null; then
        $SUDO "/etc/init.d/$service" stop >/dev/null 2>&1 || true
    fi
done
