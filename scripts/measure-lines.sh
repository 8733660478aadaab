#!/usr/bin/env bash
# Measures agents on the two simulated line kinds with the default timing (a state cycle every
# eighth 500 ms tick):
#   - ModBus RTU against modbussim: normal and slow-block cycle lengths (from the peer's log of the
#     requests it served), CPU and resident memory of the agent;
#   - SNMP against a real snmpd on 127.0.0.1: the cycle's wall time as the peer saw it, the agent's
#     own CPU time per cycle (its work beyond the wire), CPU and resident memory;
#   - request 2 (the UPS state) from a console, answered while the SNMP UPS answers and while it is
#     silent (the cycle thread then waits out 3 x 5 s per query): median and largest of N requests.
#   measure-lines.sh BIN_DIR [SECONDS] [REQUESTS]
set -euo pipefail
bin=${1:?usage: measure-lines.sh BIN_DIR [SECONDS] [REQUESTS]}
seconds=${2:-60}
requests=${3:-30}
root=$(cd "$(dirname "$0")/.." && pwd)

source "$root/scripts/lib/harness.sh"
zh_home home
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Starts an agent for line connect string $2 in folder $1 on TCP port $3; its pid in agent.
start_agent() {
    mkdir -p "$1/Data"
    zh_write_tessbar "$1/Data/Tessbar.ini" -l "$2" "$3"
    zh_start_agent "$1" 1
    agent=$ZH_PID
}

# CPU and memory of pid $1 over $seconds; sets cpu_ms.
watch_agent() {
    local before after rss
    before=$(cpu_ticks "$1")
    sleep "$seconds"
    after=$(cpu_ticks "$1")
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$1/status")
    cpu_ms=$(((after - before) * 1000 / ticks))
    awk -v c="$cpu_ms" -v s="$seconds" -v r="$rss" -v what="$2" 'BEGIN {
        printf "%s over %d s: CPU %.3f%% of one core, resident %.1f MB\n", what, s, c / 10 / s, r / 1024 }'
}

echo "== ModBus RTU line (modbussim, 9600 baud on a pty)"
zh_start_modbussim "$home/tty" --log "$home/modbus.log" --log-reads
mb_port=$(zh_free_port)
start_agent "$home/mb" "MODBUS:$home/tty" "$mb_port"
sleep 3 # past start-up
watch_agent "$agent" "agent on the ModBus line"
kill "$agent"
# A cycle starts with the status read (register 0, two registers); the slow block reads the date of
# manufacture (0x024F). A cycle ends with its last request's answer: the 10 ms pause and the fixed
# 250 ms wait, plus the last request's 8 bytes and its answer at 9600 baud (about 1 ms a byte).
awk '
    $2 == "read" && $3 == "register=0x0000" { if (start) report(); start = $1; slow = 0 }
    $3 == "register=0x024F" { slow = 1 }
    { last = $1; n++ }
    function report() {
        len = last - start + 260 + 15
        if (slow) { sn++; st += len } else { nn++; nt += len }
    }
    END {
        if (nn) printf "ModBus normal cycle: %.0f ms (mean of %d)\n", nt / nn, nn
        if (sn) printf "ModBus cycle with the slow block: %.0f ms (mean of %d)\n", st / sn, sn
    }' "$home/modbus.log"

echo "== SNMP line (snmpd on 127.0.0.1, family APC)"
port=$(zh_free_udp_port)
UPSSNMP_LOG="$home/snmp.log" zh_start_snmpd "$home/snmpd" "$port"
sn_port=$(zh_free_port)
start_agent "$home/sn" "SNMP:APC:127.0.0.1:$port" "$sn_port"
sleep 3 # past start-up
: >"$home/snmp.log"
watch_agent "$agent" "agent on the SNMP line"
# A cycle starts with the battery-status query (upsBasicBatteryStatus).
awk -v cpu="$cpu_ms" '
    $2 == ".1.3.6.1.4.1.318.1.1.1.2.1.1.0" { if (start) report(); start = $1; q = 0 }
    { last = $1; q++ }
    function report() { n++; total += last - start; queries += q }
    END {
        if (n) printf "SNMP cycle: %.1f ms from its first to its last query as the peer saw them (mean of %d cycles, %.1f queries each); agent CPU per cycle %.2f ms\n",
            total / n, n, queries / n, cpu / n
    }' "$home/snmp.log"

echo "== request 2 with the SNMP UPS answering, then silent"
ask() {
    local out=() t0 t1
    for _ in $(seq "$requests"); do
        t0=$(date +%s%N)
        "$bin/zentrovactl" --agent "127.0.0.1:$sn_port" --timeout 2000 state >/dev/null 2>&1 || true
        t1=$(date +%s%N)
        out+=($(((t1 - t0) / 1000)))
    done
    printf '%s\n' "${out[@]}" | sort -n | awk -v what="$1" '{ v[NR] = $1 } END {
        printf "%s: median %.1f ms, largest %.1f ms (%d requests, zentrovactl start included)\n", what, v[int((NR + 1) / 2)] / 1000, v[NR] / 1000, NR }'
}
ask "UPS answering"
printf 'mains=on\nsilent=1\n' >"$home/snmpd/ups.state.new"
mv "$home/snmpd/ups.state.new" "$home/snmpd/ups.state"
sleep 6 # the cycle thread is now inside a query's 3 x 5 s
ask "UPS silent"
printf 'mains=on\nsilent=0\n' >"$home/snmpd/ups.state"
