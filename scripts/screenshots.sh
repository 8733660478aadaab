#!/usr/bin/env bash
# Screenshots of the console for people to look at: two simulated UPSes with their agents (the
# second on battery; the first reached over TLS), one address where no agent answers, two more
# agents reached over TLS (one seen for the first time, one pinned to another key: the trust
# question and the "certificate changed" warning), and kivra under Xvfb with a list of
# them. PNGs of the main window with each kind of row selected, each drawn tab, the charts with a
# loaded history, the log, the status bar's answer to a command, a planner row added, the list
# editor, the event window and the battery-date dialog with their frames, the tray menu, the about
# box and a help page go to build/screenshots/ (and its 1024x768/ and 800x600/).
#   scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bin=$build/bin
out=$build/screenshots
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kivra kivra_shots nodrik upssim >/dev/null

source "$root/scripts/lib/harness.sh"
zh_home home
mkdir -p "$out"
rm -f "$out"/*.png

control() { python3 - "$1" "$2" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall((sys.argv[2] + "\n").encode())
print(s.recv(200).decode().strip())
PY
}
cp1251() { iconv -f utf-8 -t cp1251; }

port1=$(zh_free_port); port2=$(zh_free_port); silent=$(zh_free_port); port3=$(zh_free_port); port4=$(zh_free_port)
for n in 1 2 3 4; do
    zh_start_upssim "$home/ttyUPS$n" --control "$home/ups$n.ctl" --time-scale 10
done
zh_wait_for 10 test -S "$home/ups2.ctl"

zh_write_tessbar "$home/tessbar.utf8" -h Write_Wait_ReadInterval=30 -h UpsStateUpdateInterval=1 \
    -l "$home/ttyUPS1" "$port1" -k "UPSName=Стойка 1" -k "Tls=1" -l "$home/ttyUPS2" "$port2" -k "UPSName=Стойка 2" \
    -l "$home/ttyUPS3" "$port3" -k "Tls=2" -l "$home/ttyUPS4" "$port4" -k "Tls=2"
cp1251 <"$home/tessbar.utf8" >"$home/Data/Tessbar.ini"
cp1251 >"$home/Data/Kivra.ini" <<INI
[Main]
ReceiveTimeout=500
OnlyViewMode=0
StartHide=0
[UpsList]
LineCount=6
[Ups1]
Key_ID=1
Parent_ID=0
isGroup=1
UPSName=Серверная, 2 этаж
[Ups2]
Key_ID=2
Parent_ID=1
isGroup=0
UPSserverIP=127.0.0.1
UDPport=$port1
UPSName=ИБП стойки 1 (сеть)
Tls=1
TlsFingerprint=@PIN@
[Ups3]
Key_ID=3
Parent_ID=1
isGroup=0
UPSserverIP=127.0.0.1
UDPport=$port2
UPSName=ИБП стойки 2 (от батарей)
[Ups4]
Key_ID=4
Parent_ID=0
isGroup=0
UPSserverIP=127.0.0.1
UDPport=$silent
UPSName=Резервный сервер (агент не отвечает)
[Ups5]
Key_ID=5
Parent_ID=0
isGroup=0
UPSserverIP=127.0.0.1
UDPport=$port3
UPSName=Новый агент по TLS (первое подключение)
Tls=1
[Ups6]
Key_ID=6
Parent_ID=0
isGroup=0
UPSserverIP=127.0.0.1
UDPport=$port4
UPSName=Агент по TLS (ключ заменён)
Tls=1
TlsFingerprint=3F:A1:5C:09:7E:22:D4:8B:61:F0:0C:9A:B7:43:E5:18:2D:76:CE:91:08:5B:A4:F3:37:6E:C2:19:8D:E0:54:AB
INI

# Three hours of history for the first UPS (a point every 4 s, a mains dip an hour ago), as its
# agent stores them, so the charts have something to show.
python3 - "$home/Data/DiagrData$(echo "$home/ttyUPS1" | tr ':/' '__').dat" <<'PY'
import datetime, math, struct, sys
now = datetime.datetime.now()
days = (now - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
with open(sys.argv[1], "wb") as f:
    for i in range(2990):
        age = (2990 - i) * 4
        dip = 600 < age - 3600 < 900
        volts = 1850 if dip else 2290 + int(40 * math.sin(i / 150))
        charge = 1000 - (min(age - 3600 - 600, 300) * 2 if dip else 0)
        f.write(struct.pack("<dhhhh", days - age / 86400, volts, 235 + int(30 * math.sin(i / 90)), charge,
                            250 + int(15 * math.sin(i / 400))))
PY

# The first agent makes the certificate the others use; the TLS row of the first UPS is pinned to it.
zh_start_agent "$home" 1
zh_wait_for 30 test -s "$home/Data/AgentTls.crt"
pin=$(openssl x509 -noout -fingerprint -sha256 -in "$home/Data/AgentTls.crt" | sed 's/^.*=//')
sed -i "s/@PIN@/$pin/" "$home/Data/Kivra.ini"
for n in 2 3 4; do
    zh_start_agent "$home" $n
done
control "$home/ups2.ctl" "mains off" >/dev/null

shots_env=(ZENTROVA_HOME=$home KIVRA_SHOTS_ONLINE=2 ZENTROVA_SYSTEMCTL="$root/tests/tools/fake-systemctl.sh"
    FAKE_SYSTEMCTL_LOADSTATE=loaded FAKE_SYSTEMCTL_ACTIVE=active)
# Under a window manager (openbox), so dialogs are shot with the frame and title a person sees.
with_wm() {
    xvfb-run -a -s "-screen 0 $1x24" sh -c '
        openbox >/dev/null 2>&1 &
        wm=$!
        # The window manager is up once it owns the root window'"'"'s supporting-WM property.
        for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
        QT_QPA_PLATFORM=xcb "$0" "$1"
        rc=$?
        kill $wm
        exit $rc' "$bin/kivra_shots" "$2"
}
(export "${shots_env[@]}"; with_wm 1600x1000 "$out")
# The same on 1024 x 768 and 800 x 600 screens, as the window first opens there.
for size in 1024x768 800x600; do
    mkdir -p "$out/$size"
    rm -f "$out/$size"/*.png
    (export "${shots_env[@]}" KIVRA_SHOTS_SIZE=$size; with_wm "$size" "$out/$size")
done
echo "Screenshots in $out"
