#!/usr/bin/env bash
# The web gateway (zentrova-web) measured out of process, against nginx (the Debian package, started
# here on loopback with its own configuration) serving a static copy of the same bytes, in the same
# run, runs interleaved, medians printed:
#   - /api/v1/ups with 32 lines: wrk at 1 and 8 keep-alive connections (throughput, p99);
#   - 1000 idle keep-alive connections (each made one request first): one good client's rate beside
#     them against its unloaded rate just before, and the gateway's resident memory;
#   - page load in headless chromium: navigation start to DOMContentLoaded (the cards are in the
#     server's HTML) and to the first contentful paint;
#   - the agent's state requests (request 2) with 100 clients fetching /api/v1/ups every 2 s, as
#     100 open pages do, counted by a proxy in front of the agent.
# All 32 lines are served by one real agent on the simulated UPS (line 1's agent; the others name the
# same agent), reached through the counting proxy.
#   measure-web.sh BIN_DIR [RUNS] [SECONDS_PER_RUN]
set -euo pipefail
bin=${1:?usage: measure-web.sh BIN_DIR [RUNS] [SECONDS_PER_RUN]}
runs=${2:-5}
seconds=${3:-3}

home=$(mktemp -d)
cleanup() {
    kill "${web:-}" "${agent:-}" "${sim:-}" "${proxy:-}" "${idle:-}" "${pollers:-}" 2>/dev/null || true
    [ -f "$home/nginx/nginx.pid" ] && kill "$(cat "$home/nginx/nginx.pid")" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
agent_port=$(free_port)
proxy_port=$(free_port)
web_port=$(free_port)
nginx_port=$(free_port)

mkdir -p "$home/Data" "$home/nginx/www/api/v1"
"$bin/upssim" --link "$home/tty" </dev/null >/dev/null 2>&1 &
sim=$!
for _ in $(seq 50); do [ -e "$home/tty" ] && break; sleep 0.1; done
{
    printf '[Harvola]\nLineCount=32\nUpsStateUpdateInterval=1\n'
    printf '[Ups1]\nComPort=%s\nUPSserverIP=127.0.0.1\nUDPport=%s\nUPSName=Стойка 1\n' "$home/tty" "$agent_port"
    for n in $(seq 2 32); do
        printf '[Ups%d]\nComPort=COM9\nUPSserverIP=127.0.0.1\nUDPport=%s\nUPSName=Стойка %d\n' "$n" "$agent_port" "$n"
    done
    printf '[Web]\nListen=127.0.0.1:%s\n' "$web_port"
} | iconv -f utf-8 -t cp1251 >"$home/Data/Tessbar.ini"
ZENTROVA_HOME=$home "$bin/nodrik" start 1 2>/dev/null &
agent=$!
"$bin/nut_bench" proxy "$proxy_port" "$agent_port" 0 >"$home/proxy.txt" &
proxy=$!
sed "s/^UDPport=$agent_port\$/UDPport=$proxy_port/" "$home/Data/Tessbar.ini" >"$home/web.ini"
"$bin/zentrova-web" --config "$home/web.ini" --idle-timeout 300 2>"$home/web.log" &
web=$!
url=http://127.0.0.1:$web_port
online() { curl -sf "$url/api/v1/ups" | grep -o '"state":"online"' | wc -l; }
for _ in $(seq 600); do [ "$(online)" = 32 ] && break; sleep 0.1; done
[ "$(online)" = 32 ] || { echo "the gateway has no data for all 32 lines" >&2; cat "$home/web.log" >&2; exit 1; }

# The same bytes for nginx; the ages in them change every second, the size hardly.
curl -sf "$url/api/v1/ups" >"$home/nginx/www/api/v1/ups"
bytes=$(wc -c <"$home/nginx/www/api/v1/ups")
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$home/nginx/nginx.conf" <<CONF
$user_line
worker_processes auto;
pid $home/nginx/nginx.pid;
error_log $home/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    open_file_cache max=16 inactive=60s;
    keepalive_requests 1000000;
    keepalive_timeout 300s;
    client_body_temp_path $home/nginx/tmp;
    proxy_temp_path $home/nginx/tmp;
    fastcgi_temp_path $home/nginx/tmp;
    uwsgi_temp_path $home/nginx/tmp;
    scgi_temp_path $home/nginx/tmp;
    server {
        listen 127.0.0.1:$nginx_port;
        root $home/nginx/www;
        default_type application/json;
    }
}
CONF
mkdir -p "$home/nginx/tmp"
nginx -c "$home/nginx/nginx.conf" -p "$home/nginx" -e "$home/nginx/error.log"
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$nginx_port/api/v1/ups" >/dev/null && break; sleep 0.1; done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# wrk's requests/s and its p99 in microseconds.
bench() {
    local target=$1 clients=$2 threads=1
    [ "$clients" -gt 1 ] && threads=2
    wrk -t"$threads" -c"$clients" -d"${seconds}s" --latency "$target" | awk '
        /Requests\/sec/ { rps = $2 }
        $1 == "99%" { v = $2; u = 1; if (v ~ /us$/) u = 1; else if (v ~ /ms$/) u = 1000; else if (v ~ /s$/) u = 1000000;
                      sub(/[a-z]+$/, "", v); p99 = v * u }
        END { printf "%.0f %.0f\n", rps, p99 }'
}
for f in web1 ngx1 web8 ngx8 unloaded idle; do : >"$home/$f.txt"; done
for _ in $(seq "$runs"); do
    bench "$url/api/v1/ups" 1 >>"$home/web1.txt"
    bench "http://127.0.0.1:$nginx_port/api/v1/ups" 1 >>"$home/ngx1.txt"
    bench "$url/api/v1/ups" 8 >>"$home/web8.txt"
    bench "http://127.0.0.1:$nginx_port/api/v1/ups" 8 >>"$home/ngx8.txt"
done
col() { awk -v c="$2" '{print $c}' "$1" | median; }

# 1000 idle keep-alive connections, each after one request of its own.
rss_before=$(awk '/VmRSS/ {print $2}' "/proc/$web/status")
for _ in $(seq "$runs"); do
    bench "$url/api/v1/ups" 1 >>"$home/unloaded.txt"
    python3 - "$web_port" 1000 >"$home/idle-ready.txt" <<'PY' &
import resource, socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
conns = []
for _ in range(count):
    s = socket.create_connection(('127.0.0.1', port))
    s.sendall(b'GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n')
    conns.append(s)
for s in conns:
    s.recv(4096)
print('ready', len(conns), flush=True)
time.sleep(600)
PY
    idle=$!
    for _ in $(seq 300); do grep -q ready "$home/idle-ready.txt" && break; sleep 0.1; done
    bench "$url/api/v1/ups" 1 >>"$home/idle.txt"
    rss_idle=$(awk '/VmRSS/ {print $2}' "/proc/$web/status")
    fds=$(ls "/proc/$web/fd" | wc -l)
    kill "$idle"
    wait "$idle" 2>/dev/null || true
done
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$web/status")
ratio=$(paste "$home/unloaded.txt" "$home/idle.txt" | awk '{ print $3 / $1 }' | median)

# Page load in headless chromium, over the 32-line page.
/usr/bin/python3 - "$url" "$runs" >"$home/page.txt" <<'PY'
import sys
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
url, runs = sys.argv[1], int(sys.argv[2])
o = webdriver.ChromeOptions()
o.binary_location = '/usr/bin/chromium'
for a in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--window-size=1366,768'):
    o.add_argument(a)
d = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=o)
d.get(url + '/')
for _ in range(runs):
    d.get(url + '/?' + str(_))
    dcl, fcp = d.execute_script(
        "const n = performance.getEntriesByType('navigation')[0];"
        "const p = performance.getEntriesByName('first-contentful-paint')[0];"
        "return [n.domContentLoadedEventEnd, p ? p.startTime : -1];")
    print('%.1f %.1f' % (dcl, fcp))
d.quit()
PY

# 100 pages' worth of refreshes against the agent's request count, seen by the proxy.
last_count() { tail -n 1 "$home/proxy.txt" | awk '{print $1, $2}'; }
poll_seconds=20
read -r t0 c0 <<<"$(last_count)"
python3 - "$web_port" 100 "$poll_seconds" >"$home/pollers.txt" <<'PY'
import http.client, sys, threading, time
port, n, secs = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
done = [0]
lock = threading.Lock()
def page(k):
    c = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
    end = time.monotonic() + secs
    time.sleep(2.0 * k / n)
    while time.monotonic() < end:
        c.request('GET', '/api/v1/ups')
        c.getresponse().read()
        with lock:
            done[0] += 1
        time.sleep(2)
ts = [threading.Thread(target=page, args=(k,)) for k in range(n)]
for t in ts: t.start()
for t in ts: t.join()
print(done[0])
PY
read -r t1 c1 <<<"$(last_count)"

echo "zentrova-web, /api/v1/ups with 32 lines ($bytes bytes), wrk, $runs interleaved runs of $seconds s (medians)"
echo "reference: nginx $(nginx -v 2>&1 | sed 's/.*\///') serving a static copy of the same bytes, same machine, same run"
for c in 1 8; do
    awk -v c="$c" -v wr="$(col "$home/web$c.txt" 1)" -v wp="$(col "$home/web$c.txt" 2)" \
        -v nr="$(col "$home/ngx$c.txt" 1)" -v np="$(col "$home/ngx$c.txt" 2)" 'BEGIN {
        printf "  %d client(s): gateway %.0f req/s, p99 %.0f us; nginx %.0f req/s, p99 %.0f us; ratio %.2f\n",
            c, wr, wp, nr, np, wr / nr }'
done
awk -v u="$(col "$home/unloaded.txt" 1)" -v l="$(col "$home/idle.txt" 1)" -v x="$ratio" -v r="$rss_idle" \
    -v b="$rss_before" -v h="$hwm" -v f="$fds" 'BEGIN {
    printf "  1000 idle keep-alive connections: one client %.0f req/s (unloaded, paired runs: %.0f req/s); median of the paired ratios %.2f\n", l, u, x
    printf "    resident %.1f MB with %d descriptors (%.1f MB before them; peak %.1f MB)\n", r / 1024, f, b / 1024, h / 1024 }'
awk '{ print $1 }' "$home/page.txt" | median | awk '{ printf "  page load in headless chromium (32 cards): DOMContentLoaded %.0f ms", $1 }'
awk '{ print $2 }' "$home/page.txt" | median | awk '{ printf ", first contentful paint %.0f ms (medians)\n", $1 }'
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v a="$(cat "$home/pollers.txt")" -v s="$poll_seconds" 'BEGIN {
    printf "  100 pages refreshing every 2 s for %d s (%d answers): the agent got %.2f requests/s for its 32 lines, %.2f per line\n",
        s, a, (c1 - c0) / (t1 - t0), (c1 - c0) / (t1 - t0) / 32 }'
echo "per run (req/s p99us): gateway 1 / nginx 1 / gateway 8 / nginx 8 / unloaded 1 / beside 1000 idle"
paste "$home/web1.txt" "$home/ngx1.txt" "$home/web8.txt" "$home/ngx8.txt" "$home/unloaded.txt" "$home/idle.txt" | sed 's/^/  /'
