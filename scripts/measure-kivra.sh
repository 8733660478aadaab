#!/usr/bin/env bash
# The console's polling with many agents, some of them hung or unreachable: kivra_bench (the real
# main window, offscreen) against a real agent on the simulated UPS and fake agents, hung agents
# (they take the connection and never answer) and unreachable hosts (a listener with a full queue)
# on 127.0.0.1. Each scenario runs RUNS times; the median of the runs is printed for every figure.
#   measure-kivra.sh BIN_DIR [RUNS]
set -euo pipefail
bin=${1:?usage: measure-kivra.sh BIN_DIR [RUNS]}
runs=${2:-3}
export QT_QPA_PLATFORM=offscreen

source "$(dirname "$0")/lib/harness.sh"
zh_home home
agent_port=$(zh_free_port)

# A thousand agents and their connections need some 3 000 descriptors in the benchmark's process.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

zh_start_upssim "$home/tty"
zh_write_tessbar "$home/Data/Tessbar.ini" -l "$home/tty" "$agent_port"
zh_start_agent "$home" 1
# The agent has the UPS's data: it has written its first snapshot.
zh_wait_agent_data "$home" 1 30 || true

# scenario TITLE KEYS... -- ARGS...: runs kivra_bench and prints the median of each key.
scenario() {
    local title=$1
    shift
    local keys=()
    while [ "$1" != "--" ]; do
        keys+=("$1")
        shift
    done
    shift
    : >"$home/figures.txt"
    for _ in $(seq "$runs"); do
        "$bin/kivra_bench" "$@" 2>/dev/null | sed -n 's/^= //p' >>"$home/figures.txt"
    done
    echo "$title (median of $runs runs):"
    for key in "${keys[@]}"; do
        printf '  %-20s %s\n' "$key" "$(awk -v k="$key" '$1 == k {print $2}' "$home/figures.txt" | zh_median)"
    done
}

scenario "1 live UPS (the real agent) and 40 hung agents, 9 passes" \
    live_gap_ms hung_every_fourth hung_total full_pass_worst_ms window_gap_ms idle_gap_ms most_connections \
    -- 41 9 silent=40 "agent=$agent_port"
scenario "1024 rows: 100 hung, 20 unreachable, the first the real agent, 8 passes" \
    full_pass_worst_ms pass_median_ms live_gap_ms hung_every_fourth window_gap_ms idle_gap_ms rss_peak_kb \
    most_connections -- 1024 8 silent=100 unreachable=20 "agent=$agent_port"
scenario "1024 live rows, 10 passes" \
    pass_median_ms pass_worst_ms display_median_ms display_worst_ms window_gap_ms idle_gap_ms rss_peak_kb -- 1024 10
scenario "1024 live rows, start-up" startup_ms every_drawn_ms -- 1024 0 startup
echo "load average during the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
