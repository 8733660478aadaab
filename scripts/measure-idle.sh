#!/usr/bin/env bash
# Measures an agent's CPU and resident memory over a period, from /proc.
#   measure-idle.sh BIN_DIR [SECONDS] [CONNECT_STRING]
# Without a connect string the agent is idle (no UPS line); with one, it monitors that device.
set -euo pipefail
bin=${1:?usage: measure-idle.sh BIN_DIR [SECONDS] [CONNECT_STRING]}
seconds=${2:-60}
connect=${3:-}

source "$(dirname "$0")/lib/harness.sh"
zh_home home
zh_write_tessbar "$home/Data/Tessbar.ini" -l "$connect" "$(zh_free_port)"
zh_start_agent "$home" 1
pid=$ZH_PID
sleep 3 # past start-up: what is measured is the idle agent, not its start

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(cpu)
sleep "$seconds"
after=$(cpu)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
awk -v b="$before" -v a="$after" -v t="$ticks" -v s="$seconds" -v r="$rss" -v h="$hwm" 'BEGIN {
    printf "agent over %d s: CPU %.3f%% of one core, resident %.1f MB (peak %.1f MB)\n", s, 100 * (a - b) / t / s, r / 1024, h / 1024 }'
