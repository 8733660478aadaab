#!/usr/bin/env bash
# Screenshots of the web page for people to look at, during a mains failure: two simulated UPSes
# with their agents (the second on battery), one line whose agent is silent, and zentrova-web;
# Debian's headless chromium saves the page at 1366 x 768 and 390 x 844 (a phone) and the first
# line's detail page to build/screenshots/web/.
#   scripts/screenshots-web.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bin=$build/bin
out=$build/screenshots/web
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zentrova-web nodrik upssim >/dev/null

home=$(mktemp -d)
mkdir -p "$home/Data" "$out"
rm -f "$out"/*.png
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT INT TERM

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
control() { python3 - "$1" "$2" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall((sys.argv[2] + "\n").encode())
print(s.recv(200).decode().strip())
PY
}

port1=$(free_port); port2=$(free_port); silent=$(free_port); web=$(free_port)
for n in 1 2; do
    "$bin/upssim" --link "$home/ttyUPS$n" --control "$home/ups$n.ctl" </dev/null >"$home/upssim$n.log" 2>&1 &
    pids+=($!)
done
for _ in $(seq 50); do [ -e "$home/ttyUPS2" ] && [ -e "$home/ups2.ctl" ] && break; sleep 0.1; done
{
    printf '[Harvola]\nLineCount=3\nUpsStateUpdateInterval=1\n'
    printf '[Ups1]\nComPort=%s\nUPSserverIP=127.0.0.1\nUDPport=%s\nUPSName=Серверная, стойка 1\n' "$home/ttyUPS1" "$port1"
    printf '[Ups2]\nComPort=%s\nUPSserverIP=127.0.0.1\nUDPport=%s\nUPSName=Коммутаторы, 2 этаж\n' "$home/ttyUPS2" "$port2"
    printf '[Ups3]\nComPort=COM9\nUPSserverIP=127.0.0.1\nUDPport=%s\nUPSName=\n' "$silent"
    printf '[Web]\nListen=127.0.0.1:%s\n' "$web"
} | iconv -f utf-8 -t cp1251 >"$home/Data/Tessbar.ini"
for n in 1 2; do
    ZENTROVA_HOME=$home "$bin/nodrik" start "$n" 2>/dev/null &
    pids+=($!)
done
ZENTROVA_HOME=$home "$bin/zentrova-web" 2>"$home/web.log" &
pids+=($!)
url=http://127.0.0.1:$web
for _ in $(seq 300); do
    [ "$(curl -sf "$url/api/v1/ups" | grep -o '"state":"online"' | wc -l)" = 2 ] && break
    sleep 0.1
done
control "$home/ups2.ctl" "mains off" >/dev/null
control "$home/ups2.ctl" "charge 64" >/dev/null
for _ in $(seq 300); do curl -sf "$url/api/v1/ups/2" | grep -q '"on_battery"' && break; sleep 0.1; done
sleep 2 # a few history points on battery for the detail page's charts

/usr/bin/python3 - "$url" "$out" <<'PY'
import sys, time
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
url, out = sys.argv[1], sys.argv[2]
for name, w, h, path in (('index-1366x768', 1366, 768, '/'), ('index-390x844', 390, 844, '/'),
                         ('detail-1366x768', 1366, 768, '/ups/2'), ('detail-390x844', 390, 844, '/ups/2')):
    o = webdriver.ChromeOptions()
    o.binary_location = '/usr/bin/chromium'
    for a in ('--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars', f'--window-size={w},{h}'):
        o.add_argument(a)
    d = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=o)
    d.get(url + path)
    if path != '/':
        end = time.monotonic() + 15
        while time.monotonic() < end and not d.find_elements('css selector', 'figure.chart polyline'):
            time.sleep(0.2)
        # The whole detail page: charts, variables and log.
        d.set_window_size(w, min(4000, d.execute_script('return document.documentElement.scrollHeight') + 140))
        time.sleep(0.5)
    d.save_screenshot(f'{out}/{name}.png')
    d.quit()
PY
ls "$out"/*.png
