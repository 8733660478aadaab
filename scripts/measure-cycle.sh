#!/usr/bin/env bash
# Measures an agent monitoring the simulated smart UPS with the default timing: the length of a
# normal state cycle and of one with the slow block (from the simulator's byte log), and the
# agent's CPU and resident memory over the period.
#   measure-cycle.sh BIN_DIR [SECONDS]
set -euo pipefail
bin=${1:?usage: measure-cycle.sh BIN_DIR [SECONDS]}
seconds=${2:-60}

source "$(dirname "$0")/lib/harness.sh"
zh_home home
zh_start_upssim "$home/tty" --log-bytes "$home/bytes.log"
zh_write_tessbar "$home/Data/Tessbar.ini" -l "$home/tty" "$(zh_free_port)"
zh_start_agent "$home" 1
agent=$ZH_PID
sleep 3 # past start-up: what is measured is the monitoring agent, not its start

ticks=$(getconf CLK_TCK)
before=$(awk '{print $14 + $15}' "/proc/$agent/stat")
sleep "$seconds"
after=$(awk '{print $14 + $15}' "/proc/$agent/stat")
rss=$(awk '/VmRSS/ {print $2}' "/proc/$agent/status")
awk -v b="$before" -v a="$after" -v t="$ticks" -v s="$seconds" -v r="$rss" 'BEGIN {
    printf "agent monitoring the simulated UPS over %d s: CPU %.3f%% of one core, resident %.1f MB\n",
        s, 100 * (a - b) / t / s, r / 1024 }'

# A cycle is a run of requests starting with "Q" (status); it ends with the last request's answer
# wait and pause (Write_Wait_ReadInterval 250 ms + 150 ms).
awk '
    { t = $1; c = $2 }
    c == "51" {                       # "Q"
        if (start) report()
        start = t; slow = 0
    }
    c == "46" { slow = 1 }            # "F": frequency, read only in the slow block
    { last = t }
    function report() {
        len = last - start + 400
        if (slow) { sn++; st += len } else { nn++; nt += len }
    }
    END {
        if (nn) printf "normal cycle: %.0f ms (mean of %d)\n", nt / nn, nn
        if (sn) printf "cycle with the slow block: %.0f ms (mean of %d)\n", st / sn, sn
    }' "$home/bytes.log"
