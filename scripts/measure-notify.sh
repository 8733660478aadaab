#!/usr/bin/env bash
# Measures what a mail server that accepts connections and never answers costs the agent: the same
# run (simulated UPS, a console asking for the state four times a second, each connection and a
# clearing of the log every 2 s logging a message) without notifications and with every kind
# mailed to such a server, twice each, alternating. Prints the median answer time of request 2 (a whole
# zentrovactl run, process start included, so the two runs compare) and the mean normal state
# cycle (from the simulator's byte log, as measure-cycle.sh counts it).
#   measure-notify.sh BIN_DIR [SECONDS]
set -euo pipefail
bin=${1:?usage: measure-notify.sh BIN_DIR [SECONDS]}
seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "${homes[@]}"
}
homes=()
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

run() { # run LABEL MAIL_KEYS
    local label=$1 keys=$2 home
    home=$(mktemp -d)
    homes+=("$home")
    mkdir -p "$home/Data"
    "$bin/upssim" --link "$home/tty" --control "$home/ctl" --log-bytes "$home/bytes.log" </dev/null >/dev/null 2>&1 &
    local sim=$!
    pids+=($sim)
    for _ in $(seq 50); do [ -S "$home/ctl" ] && break; sleep 0.1; done
    local port
    port=$(free_port)
    printf '[Harvola]\nLineCount=1\n[Ups1]\nComPort=%s\nUPSserverIP=127.0.0.1\nUDPport=%s\n%s' "$home/tty" "$port" \
        "$keys" >"$home/Data/Tessbar.ini"
    ZENTROVA_HOME=$home "$bin/nodrik" start 1 2>"$home/nodrik.err" &
    local agent=$!
    pids+=($agent)
    local ctl=("$bin/zentrovactl" --agent "127.0.0.1:$port" --password "" --timeout 2000)
    for _ in $(seq 100); do "${ctl[@]}" state >/dev/null 2>&1 && break; sleep 0.1; done
    : >"$home/times"
    local end=$((SECONDS + seconds)) n=0
    while [ $SECONDS -lt $end ]; do
        n=$((n + 1))
        if [ $((n % 8)) -eq 0 ]; then
            "${ctl[@]}" --yes clear-log >/dev/null 2>&1 || true
        fi
        local t0 t1
        t0=$(date +%s%N)
        "${ctl[@]}" state >/dev/null 2>&1 || echo "request 2 failed" >&2
        t1=$(date +%s%N)
        echo $(((t1 - t0) / 1000)) >>"$home/times"
        sleep 0.25
    done
    local median
    median=$(sort -n "$home/times" | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)] / 1000}')
    local cycle
    cycle=$(awk '
        { t = $1; c = $2 }
        c == "51" { if (start && !slow) { nn++; nt += last - start + 400 } start = t; slow = 0 }
        c == "46" { slow = 1 }
        { last = t }
        END { if (nn) printf "%.0f ms (mean of %d)", nt / nn, nn }' "$home/bytes.log")
    local rss
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$agent/status")
    printf '%-34s request 2: median %s ms over %d; normal cycle: %s; agent resident %.1f MB; failed sends: %d\n' \
        "$label" "$median" "$(wc -l <"$home/times")" "$cycle" "$(echo "$rss / 1024" | bc -l)" \
        "$(grep -c 'notification not sent' "$home/nodrik.err" || true)"
    kill "$agent" "$sim" 2>/dev/null || true
    wait "$agent" "$sim" 2>/dev/null || true
}


mail=$(mktemp -d)
homes+=("$mail")
/usr/bin/python3 "$root/tests/tools/smtp-peer.py" --dir "$mail" --mode silent &
pids+=($!)
for _ in $(seq 100); do [ -s "$mail/port" ] && break; sleep 0.1; done
mailKeys="MessageToEdit=admin@example.org
CheckBoxSendInformMes=1
CheckBoxSendWarnMes=1
CheckBoxSendCriticalMes=1
SMTPServerEdit=127.0.0.1
IpPortSMTPMail=$(cat "$mail/port")
UseInternalMailService=0
"
for round in 1 2; do
    run "without notifications:" ""
    run "mail server that never answers:" "$mailKeys"
done
