#!/usr/bin/env bash
# Request 2 round trips against the real agent monitoring the simulated smart UPS and against an
# echo floor, both separate processes, measured by a third (exchange_rtt), runs interleaved:
# agent, floor, agent, floor, ... The medians over the runs of each run's p50 and p99 are printed.
#   measure-exchange.sh BIN_DIR [RUNS] [EXCHANGES_PER_RUN]
set -euo pipefail
bin=${1:?usage: measure-exchange.sh BIN_DIR [RUNS] [EXCHANGES_PER_RUN]}
runs=${2:-5}
count=${3:-5000}

source "$(dirname "$0")/lib/harness.sh"
zh_home home
agent_port=$(zh_free_port)
echo_port=$(zh_free_port)

zh_start_upssim "$home/tty"
zh_write_tessbar "$home/Data/Tessbar.ini" -l "$home/tty" "$agent_port"
zh_start_agent "$home" 1
agent=$ZH_PID
"$bin/exchange_rtt" echo "$echo_port" &
zh_track $!
# Monitoring: the agent has written its first snapshot of the UPS.
zh_wait_agent_data "$home" 1 10 || true

: >"$home/agent.txt"
: >"$home/floor.txt"
for _ in $(seq "$runs"); do
    "$bin/exchange_rtt" client "$agent_port" "$count" >>"$home/agent.txt"
    "$bin/exchange_rtt" client "$echo_port" "$count" >>"$home/floor.txt"
done
rss=$(awk '/VmRSS/ {print $2}' "/proc/$agent/status")

a50=$(awk '{print $1}' "$home/agent.txt" | zh_median)
a99=$(awk '{print $2}' "$home/agent.txt" | zh_median)
f50=$(awk '{print $1}' "$home/floor.txt" | zh_median)
f99=$(awk '{print $2}' "$home/floor.txt" | zh_median)
echo "request 2, $runs interleaved runs of $count round trips each (median of the runs):"
printf '  agent monitoring the simulator: p50 %s us, p99 %s us\n' "$a50" "$a99"
printf '  echo floor:                     p50 %s us, p99 %s us\n' "$f50" "$f99"
awk -v a="$a50" -v f="$f50" 'BEGIN { printf "  agent p50 over floor p50: %+.1f%%\n", 100 * (a - f) / f }'
awk -v r="$rss" 'BEGIN { printf "  agent resident memory after the runs: %.1f MB\n", r / 1024 }'
echo "per run (p50 p99 mean, us): agent / floor"
paste "$home/agent.txt" "$home/floor.txt" | sed 's/^/  /'
