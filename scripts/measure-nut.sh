#!/usr/bin/env bash
# The NUT bridge (zentrova-nutd) measured out of process by nut_bench, against a reference of our
# own in the same run: a trivial answerer that returns one fixed VAR line for every request line,
# so the figures show what the bridge adds over the machine's loopback and a thread per client.
# The bridge serves the real agent monitoring the simulated UPS, through a proxy that counts the
# agent's requests. Runs are interleaved (bridge, reference, ...); medians of the runs are printed.
#   measure-nut.sh BIN_DIR [RUNS] [SECONDS_PER_RUN]
set -euo pipefail
bin=${1:?usage: measure-nut.sh BIN_DIR [RUNS] [SECONDS_PER_RUN]}
runs=${2:-7}
seconds=${3:-2}

home=$(mktemp -d)
cleanup() {
    kill "${nutd:-}" "${agent:-}" "${sim:-}" "${ref:-}" "${proxy:-}" "${idle:-}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
agent_port=$(free_port)
proxy_port=$(free_port)
nut_port=$(free_port)
ref_port=$(free_port)

mkdir -p "$home/Data"
"$bin/upssim" --link "$home/tty" </dev/null >/dev/null 2>&1 &
sim=$!
for _ in $(seq 50); do [ -e "$home/tty" ] && break; sleep 0.1; done
printf '[Harvola]\nLineCount=2\n[Ups1]\nComPort=%s\nUPSserverIP=127.0.0.1\nUDPport=%s\n[Ups2]\nComPort=COM9\nUDPport=%s\n[Nut]\nListen=127.0.0.1:%s\n' \
    "$home/tty" "$agent_port" "$(free_port)" "$nut_port" >"$home/Data/Tessbar.ini"
ZENTROVA_HOME=$home "$bin/nodrik" start 1 2>/dev/null &
agent=$!
"$bin/nut_bench" proxy "$proxy_port" "$agent_port" 0 >"$home/proxy.txt" &
proxy=$!
# The bridge reaches line 1's agent through the counting proxy.
sed "s/^UDPport=$agent_port\$/UDPport=$proxy_port/" "$home/Data/Tessbar.ini" >"$home/bridge.ini"
"$bin/zentrova-nutd" --config "$home/bridge.ini" 2>/dev/null &
nutd=$!
"$bin/nut_bench" answer "$ref_port" &
ref=$!
ask() { python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"GET VAR ups1 ups.status\n")
print(s.recv(200).decode().strip())' "$1" 2>/dev/null || true; }
for _ in $(seq 300); do ask "$nut_port" | grep -q '^VAR ' && break; sleep 0.1; done
ask "$nut_port" | grep -q '^VAR ' || { echo "the bridge has no data from the agent" >&2; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v c="$2" '{print $c}' "$1" | median; }
for f in nut1 ref1 nut8 ref8 idle1 unloaded1; do : >"$home/$f.txt"; done
for _ in $(seq "$runs"); do
    "$bin/nut_bench" clients "$nut_port" 1 "$seconds" >>"$home/nut1.txt"
    "$bin/nut_bench" clients "$ref_port" 1 "$seconds" >>"$home/ref1.txt"
    "$bin/nut_bench" clients "$nut_port" 8 "$seconds" >>"$home/nut8.txt"
    "$bin/nut_bench" clients "$ref_port" 8 "$seconds" >>"$home/ref8.txt"
done
rss_loaded=$(awk '/VmRSS/ {print $2}' "/proc/$nutd/status")

# A good client beside 1000 idle connections, each run paired with an unloaded run just before it,
# so both see the same machine.
: >"$home/unloaded1.txt"
for _ in $(seq "$runs"); do
    "$bin/nut_bench" clients "$nut_port" 1 "$seconds" >>"$home/unloaded1.txt"
    "$bin/nut_bench" idle "$nut_port" 1000 >"$home/idle-ready.txt" &
    idle=$!
    for _ in $(seq 200); do grep -q ready "$home/idle-ready.txt" && break; sleep 0.1; done
    "$bin/nut_bench" clients "$nut_port" 1 "$seconds" >>"$home/idle1.txt"
    rss_idle=$(awk '/VmRSS/ {print $2}' "/proc/$nutd/status")
    fds=$(ls "/proc/$nutd/fd" | wc -l)
    kill "$idle"
    wait "$idle" 2>/dev/null || true
done
ratio=$(paste "$home/unloaded1.txt" "$home/idle1.txt" | awk '{ print $4 / $1 }' | median)

last_count() { tail -n 1 "$home/proxy.txt" | awk '{print $1, $2}'; }
poll_seconds=20
read -r t0 c0 <<<"$(last_count)"
"$bin/nut_bench" pollers "$nut_port" 100 "$poll_seconds" >"$home/pollers.txt"
read -r t1 c1 <<<"$(last_count)"

echo "zentrova-nutd, GET VAR, $runs interleaved runs of $seconds s (median of the runs)"
echo "reference: a trivial answerer of one fixed line per request (thread per client), same machine, same run"
printf '  1 client:   bridge %s req/s, p50 %s us, p99 %s us; reference %s req/s, p50 %s us, p99 %s us\n' \
    "$(col "$home/nut1.txt" 1)" "$(col "$home/nut1.txt" 2)" "$(col "$home/nut1.txt" 3)" \
    "$(col "$home/ref1.txt" 1)" "$(col "$home/ref1.txt" 2)" "$(col "$home/ref1.txt" 3)"
printf '  8 clients:  bridge %s req/s, p50 %s us, p99 %s us; reference %s req/s, p50 %s us, p99 %s us\n' \
    "$(col "$home/nut8.txt" 1)" "$(col "$home/nut8.txt" 2)" "$(col "$home/nut8.txt" 3)" \
    "$(col "$home/ref8.txt" 1)" "$(col "$home/ref8.txt" 2)" "$(col "$home/ref8.txt" 3)"
awk -v u="$(col "$home/unloaded1.txt" 1)" -v l="$(col "$home/idle1.txt" 1)" -v p="$(col "$home/idle1.txt" 2)" \
    -v q="$(col "$home/unloaded1.txt" 2)" -v x="$ratio" -v r="$rss_idle" -v f="$fds" 'BEGIN {
    printf "  1000 idle connections: one client %.0f req/s, p50 %s us (unloaded, paired runs: %.0f req/s, p50 %s us);\n", l, p, u, q
    printf "    median of the paired ratios %.2f; resident %.1f MB with %d descriptors\n", x, r / 1024, f }'
awk -v r="$rss_loaded" 'BEGIN { printf "  resident after the client runs: %.1f MB\n", r / 1024 }'
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v a="$(cat "$home/pollers.txt")" -v s="$poll_seconds" 'BEGIN {
    printf "  100 clients polling every second for %d s (%d answers): the agent got %.2f requests/s\n", s, a, (c1 - c0) / (t1 - t0) }'
echo "per run (req/s p50 p99): bridge 1 / reference 1 / bridge 8 / reference 8 / bridge 1 unloaded / beside 1000 idle"
paste "$home/nut1.txt" "$home/ref1.txt" "$home/nut8.txt" "$home/ref8.txt" "$home/unloaded1.txt" "$home/idle1.txt" | sed 's/^/  /'
