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

source "$root/scripts/lib/harness.sh"

run() { # run LABEL MAIL_KEYS
    local label=$1 keys=$2 home
    zh_home home
    zh_start_upssim "$home/tty" --control "$home/ctl" --log-bytes "$home/bytes.log"
    local sim=$ZH_PID
    zh_wait_for 5 test -S "$home/ctl" || true
    local port
    port=$(zh_free_port)
    zh_write_tessbar "$home/Data/Tessbar.ini" -l "$home/tty" "$port" -x "$keys"
    zh_start_agent "$home" 1
    local agent=$ZH_PID
    local ctl=("$bin/zentrovactl" --agent "127.0.0.1:$port" --password "" --timeout 2000)
    zh_wait_for 10 "${ctl[@]}" state >/dev/null 2>&1 || true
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
        "$(grep -c 'notification not sent' "$home/nodrik1.err" || true)"
    kill "$agent" "$sim" 2>/dev/null || true
    wait "$agent" "$sim" 2>/dev/null || true
}

zh_home mail
/usr/bin/python3 "$root/tests/tools/smtp-peer.py" --dir "$mail" --mode silent &
zh_track $!
zh_wait_for 10 test -s "$mail/port"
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
