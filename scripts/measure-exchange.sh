#!/usr/bin/env bash
# Request 2 round trips against the real agent monitoring the simulated smart UPS and against an
# echo floor, both separate processes, measured by a third (exchange_rtt), runs interleaved:
# agent, floor, agent, floor, ... The medians over the runs of each run's p50 and p99 are printed.
#   measure-exchange.sh BIN_DIR [RUNS] [EXCHANGES_PER_RUN]
set -euo pipefail
bin=${1:?usage: measure-exchange.sh BIN_DIR [RUNS] [EXCHANGES_PER_RUN]}
runs=${2:-5}
count=${3:-5000}

home=$(mktemp -d)
cleanup() {
    kill "${agent:-}" "${sim:-}" "${echo_pid:-}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
agent_port=$(free_port)
echo_port=$(free_port)

mkdir -p "$home/Data"
"$bin/upssim" --link "$home/tty" </dev/null >/dev/null 2>&1 &
sim=$!
for _ in $(seq 50); do [ -e "$home/tty" ] && break; sleep 0.1; done
printf '[Harvola]\nLineCount=1\n[Ups1]\nComPort=%s\nUPSserverIP=127.0.0.1\nUDPport=%s\n' "$home/tty" "$agent_port" \
    >"$home/Data/Tessbar.ini"
ZENTROVA_HOME=$home "$bin/nodrik" start 1 2>/dev/null &
agent=$!
"$bin/exchange_rtt" echo "$echo_port" &
echo_pid=$!
# Monitoring: the agent has written its first snapshot of the UPS.
for _ in $(seq 100); do [ -s "$home/Data/OnlineUps1.ini" ] && break; sleep 0.1; done

: >"$home/agent.txt"
: >"$home/floor.txt"
for _ in $(seq "$runs"); do
    "$bin/exchange_rtt" client "$agent_port" "$count" >>"$home/agent.txt"
    "$bin/exchange_rtt" client "$echo_port" "$count" >>"$home/floor.txt"
done
rss=$(awk '/VmRSS/ {print $2}' "/proc/$agent/status")

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
a50=$(awk '{print $1}' "$home/agent.txt" | median)
a99=$(awk '{print $2}' "$home/agent.txt" | median)
f50=$(awk '{print $1}' "$home/floor.txt" | median)
f99=$(awk '{print $2}' "$home/floor.txt" | median)
echo "request 2, $runs interleaved runs of $count round trips each (median of the runs):"
printf '  agent monitoring the simulator: p50 %s us, p99 %s us\n' "$a50" "$a99"
printf '  echo floor:                     p50 %s us, p99 %s us\n' "$f50" "$f99"
awk -v a="$a50" -v f="$f50" 'BEGIN { printf "  agent p50 over floor p50: %+.1f%%\n", 100 * (a - f) / f }'
awk -v r="$rss" 'BEGIN { printf "  agent resident memory after the runs: %.1f MB\n", r / 1024 }'
echo "per run (p50 p99 mean, us): agent / floor"
paste "$home/agent.txt" "$home/floor.txt" | sed 's/^/  /'
