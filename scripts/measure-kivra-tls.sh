#!/usr/bin/env bash
# The console with 1 024 TLS rows: kivra_bench (the real main window, offscreen) against AGENTS
# real agents (Tls=1, each on its own simulated UPS, one program folder and so one certificate),
# the rows spread over them in turn and pinned by that certificate's fingerprint. Each agent is
# one address and port, so the poller keeps one TLS connection to each and asks its rows in turn
# over it. The same rows in plain against the same agents, in the same run, are the reference.
# Each scenario runs RUNS times, interleaved; the median of the runs is printed for every figure.
#   measure-kivra-tls.sh BIN_DIR [RUNS] [AGENTS]
set -euo pipefail
bin=${1:?usage: measure-kivra-tls.sh BIN_DIR [RUNS] [AGENTS]}
runs=${2:-3}
agents=${3:-8}
export QT_QPA_PLATFORM=offscreen

source "$(dirname "$0")/lib/harness.sh"
zh_home home
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

lines=() ports=()
for n in $(seq "$agents"); do
    zh_start_upssim "$home/tty$n"
    port=$(zh_free_port)
    ports+=("$port")
    lines+=(-l "$home/tty$n" "$port" -k "Tls=1")
done
zh_write_tessbar "$home/Data/Tessbar.ini" "${lines[@]}"
# The first agent makes the certificate the others then use.
zh_start_agent "$home" 1
zh_wait_for 30 test -s "$home/Data/AgentTls.crt" || { echo "the agent made no certificate" >&2; exit 1; }
for n in $(seq 2 "$agents"); do zh_start_agent "$home" "$n"; done
for n in $(seq "$agents"); do
    zh_wait_agent_data "$home" "$n" 60 || { echo "agent $n has no data: $(cat "$home/nodrik$n.err")" >&2; exit 1; }
done
pin=$(openssl x509 -noout -fingerprint -sha256 -in "$home/Data/AgentTls.crt" | sed 's/^.*=//')
list=$(IFS=,; echo "${ports[*]}")

run_bench() { # MODE FILE ARGS...: one run, its figures appended to FILE
    local mode=$1 file=$2
    shift 2
    local extra=()
    [ "$mode" = tls ] && extra=("pin=$pin")
    "$bin/kivra_bench" "$@" "agents=$list" "${extra[@]}" 2>/dev/null | sed -n 's/^= //p' >>"$file"
}
print_keys() { # TITLE FILE KEYS...
    local title=$1 file=$2
    shift 2
    echo "$title (median of $runs runs):"
    for key in "$@"; do
        printf '  %-20s %s\n' "$key" "$(awk -v k="$key" '$1 == k {print $2}' "$file" | zh_median)"
    done
}

for f in pass_plain pass_tls start_plain start_tls; do : >"$home/$f.txt"; done
loads=()
for _ in $(seq "$runs"); do
    run_bench tls "$home/pass_tls.txt" 1024 10
    run_bench plain "$home/pass_plain.txt" 1024 10
    run_bench tls "$home/start_tls.txt" 1024 0 startup
    run_bench plain "$home/start_plain.txt" 1024 0 startup
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
done
passkeys=(full_pass_worst_ms pass_median_ms pass_worst_ms window_gap_ms idle_gap_ms display_worst_ms rss_peak_kb)
echo "1024 rows over $agents real agents (each row repeats an agent: one kept connection per agent)"
print_keys "TLS rows, 10 passes" "$home/pass_tls.txt" "${passkeys[@]}"
print_keys "plain rows (reference), 10 passes" "$home/pass_plain.txt" "${passkeys[@]}"
print_keys "TLS rows, start-up" "$home/start_tls.txt" startup_ms every_drawn_ms window_gap_ms
print_keys "plain rows (reference), start-up" "$home/start_plain.txt" startup_ms every_drawn_ms window_gap_ms
echo "load average (1 min) after each round: ${loads[*]}; now: $(cut -d' ' -f1-3 /proc/loadavg); cores: $(nproc)"
