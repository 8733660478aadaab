#!/usr/bin/env bash
# Screenshots of the configuration utility under Xvfb, saved in build/screenshots/:
#   tessbar-editor.png          the editor with the lines of a program folder
#   tessbar-search-notice.png   the notice before a search
#   tessbar-search-running.png  a search in progress (COM1..3 missing, the simulator on COM4)
#   tessbar-search-done.png     the search finished, the simulated UPS added as a line
#   tessbar-snmp-probe.png      the SNMP probe (a line without a model, then an EATON card played
#                               by snmpd on a loopback port)
# The agent host service is a recording stand-in; nothing on this machine is stopped or started.
# Prints the longest gap of the window thread during the search.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
out="$build/screenshots"
[ -x "$build/bin/tessbar" ] && [ -x "$build/bin/upssim" ] || cmake --build "$build" --target tessbar upssim

home=$(mktemp -d)
upssim_pid=
snmpd_pid=
cleanup() {
    [ -n "$upssim_pid" ] && kill "$upssim_pid" 2>/dev/null && wait "$upssim_pid" 2>/dev/null
    [ -n "$snmpd_pid" ] && kill "$snmpd_pid" 2>/dev/null && wait "$snmpd_pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

mkdir -p "$home/Data" "$out"
"$build/bin/upssim" --link "$home/ttyUPS" --model "Smart-UPS 1500" </dev/null >"$home/upssim.out" 2>&1 &
upssim_pid=$!
for _ in $(seq 100); do [ -e "$home/ttyUPS" ] && break; sleep 0.05; done
snmp_port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$root/tools/snmpsim/snmpd-ups.sh" "$home/snmpd" "$snmp_port" </dev/null >"$home/snmpd.out" 2>&1 &
snmpd_pid=$!
for _ in $(seq 100); do [ -s "$home/snmpd/snmpd.pid" ] && break; sleep 0.05; done

cat >"$home/Data/Tessbar.ini" <<INI
[Harvola]
LineCount=2
ComPortMax=4
IPAddressDefault=127.0.0.1
[Ups1]
ComPort=SNMP:APC:192.168.1.20
UPSserverIP=127.0.0.1
UDPport=7050
UPSName=Smart-UPS 3000 (SNMP)
AcPass=
[Ups2]
ComPort=LR2:192.168.1.30:7050
UPSserverIP=127.0.0.1
UDPport=7060
UPSName=Server room
AcPass=5F4DCC3B5AA765D6
[ComPorts]
COM1=$home/missing1
COM2=$home/missing2
COM3=$home/missing3
COM4=$home/ttyUPS
INI

ZENTROVA_HOME="$home" ZENTROVA_SYSTEMCTL="$root/tests/tools/fake-systemctl.sh" \
    FAKE_SYSTEMCTL_LOG="$home/systemctl.log" ZENTROVA_SERIAL_BY_ID="$home/none" ZENTROVA_DEV_FOLDER="$home/none" \
    TESSBAR_SCREENSHOT_SNMP="SNMP:EATON:127.0.0.1:$snmp_port" \
    xvfb-run -a -s "-screen 0 1000x720x24" "$build/bin/tessbar" --screenshots "$out"
echo "service calls: $(tr '\n' ' ' <"$home/systemctl.log")"
