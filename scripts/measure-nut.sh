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

source "$(dirname "$0")/lib/harness.sh"
zh_home home
agent_port=$(zh_free_port)
proxy_port=$(zh_free_port)
nut_port=$(zh_free_port)
ref_port=$(zh_free_port)

zh_start_upssim "$home/tty"
zh_write_tessbar "$home/Data/Tessbar.ini" -l "$home/tty" "$agent_port" -l COM9 "$(zh_free_port)" \
    -x "[Nut]"$'\n'"Listen=127.0.0.1:$nut_port"$'\n'
zh_start_agent "$home" 1
agent=$ZH_PID
"$bin/nut_bench" proxy "$proxy_port" "$agent_port" 0 >"$home/proxy.txt" &
zh_track $!
# The bridge reaches line 1's agent through the counting proxy.
sed "s/^UDPport=$agent_port\$/UDPport=$proxy_port/" "$home/Data/Tessbar.ini" >"$home/bridge.ini"
"$bin/zentrova-nutd" --config "$home/bridge.ini" 2>/dev/null &
nutd=$!
zh_track $nutd
"$bin/nut_bench" answer "$ref_port" &
zh_track $!
ask() { python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"GET VAR ups1 ups.status\n")
print(s.recv(200).decode().strip())' "$1" 2>/dev/null || true; }
has_data() { ask "$nut_port" | grep -q '^VAR '; }
zh_wait_for 30 has_data || { echo "the bridge has no data from the agent" >&2; exit 1; }

col() { awk -v c="$2" '{print $c}' "$1" | zh_median; }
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
    zh_wait_for 20 grep -q ready "$home/idle-ready.txt" || true
    "$bin/nut_bench" clients "$nut_port" 1 "$seconds" >>"$home/idle1.txt"
    rss_idle=$(awk '/VmRSS/ {print $2}' "/proc/$nutd/status")
    fds=$(ls "/proc/$nutd/fd" | wc -l)
    kill "$idle"
    wait "$idle" 2>/dev/null || true
done
ratio=$(paste "$home/unloaded1.txt" "$home/idle1.txt" | awk '{ print $4 / $1 }' | zh_median)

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
