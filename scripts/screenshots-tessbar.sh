#!/usr/bin/env bash
# Screenshots of the configuration utility under Xvfb with a window manager (openbox), at 1024x768
# and at 800x600, saved in build/screenshots/ as tessbar-<view>-<size>.png:
#   editor          the editor with the lines of a program folder, focus on the table
#   com-choices     the drop-down of the connect-string column (devices behind the COM names,
#                   the devices under a by-id folder)
#   search-notice   the notice before a search
#   search-running  a search in progress (COM1..3 missing, the simulator on COM4)
#   search-done     the search finished, the simulated UPS added as a line and selected
#   snmp-probe      the SNMP probe (a line without a model, then an EATON card played by snmpd on
#                   a loopback port)
#   discard         the question when the window is left with rows not saved
# The agent host service is a recording stand-in; nothing on this machine is stopped or started.
# Prints the longest gap of the window thread during the search.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
out="$build/screenshots"
[ -x "$build/bin/tessbar" ] && [ -x "$build/bin/upssim" ] || cmake --build "$build" --target tessbar upssim

source "$root/scripts/lib/harness.sh"
bin=$build/bin
zh_home home
mkdir -p "$out"
zh_start_upssim "$home/ttyUPS" --model "Vestra-XR 1500"
snmp_port=$(zh_free_udp_port)
zh_start_snmpd "$home/snmpd" "$snmp_port"

cat >"$home/Data/Tessbar.ini" <<INI
[Harvola]
LineCount=2
ComPortMax=4
IPAddressDefault=127.0.0.1
[Ups1]
ComPort=SNMP:APC:192.168.1.20
UPSserverIP=127.0.0.1
UDPport=7050
UPSName=Vestra-XR 3000 (SNMP)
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

# A by-id folder as USB adapters show: the simulator (also COM4) and an adapter that is not a
# serial port (/dev/null: its opening fails, a failure line of the log).
mkdir -p "$home/by-id"
ln -s "$home/ttyUPS" "$home/by-id/usb-Simulated_UPS_Serial_0001-if00-port0"
ln -s /dev/null "$home/by-id/usb-Generic_USB_Serial_A10K2XYZ-if00-port0"

rm -f "$out"/tessbar-*.png
for size in 1024x768 800x600; do
    shots="$home/shots-$size"
    ZENTROVA_HOME="$home" ZENTROVA_SYSTEMCTL="$root/tests/tools/fake-systemctl.sh" \
        FAKE_SYSTEMCTL_LOG="$home/systemctl.log" ZENTROVA_SERIAL_BY_ID="$home/by-id" ZENTROVA_DEV_FOLDER="$home/none" \
        TESSBAR_SCREENSHOT_SNMP="SNMP:EATON:127.0.0.1:$snmp_port" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 ${size}x24" sh -c '
            openbox >/dev/null 2>&1 &
            wm=$!
            # The window manager is up once it owns the root window'"'"'s supporting-WM property.
            for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
            "$0" --screenshots "$1"
            rc=$?
            kill $wm
            exit $rc' "$build/bin/tessbar" "$shots"
    for f in "$shots"/*.png; do
        mv "$f" "$out/$(basename "$f" .png)-$size.png"
    done
done
echo "service calls: $(tr '\n' ' ' <"$home/systemctl.log")"
