#!/usr/bin/env bash
# TLS against plain on the real agent monitoring the simulated smart UPS, every figure from
# separate processes in the same run, runs interleaved; medians over the runs are printed:
#   request 2 over kept connections at 1 and 8 clients, plain and TLS: exchanges/s back to back,
#   and the p99 round trip with each client sending one request every PACE_US microseconds
#   new TLS connections per second: the agent, and openssl s_server with the agent's own key
#   the agent's resident memory with 8 clients connected, plain and TLS
#   measure-tls.sh BIN_DIR [RUNS] [EXCHANGES_PER_CLIENT] [HANDSHAKE_SECONDS] [PACE_US]
set -euo pipefail
bin=${1:?usage: measure-tls.sh BIN_DIR [RUNS] [EXCHANGES_PER_CLIENT] [HANDSHAKE_SECONDS] [PACE_US]}
runs=${2:-5}
count=${3:-3000}
hs_seconds=${4:-3}
pace=${5:-1000}
# Paced runs take count * pace; a couple of thousand round trips per client give a p99.
paced_count=$((count < 2000 ? count : 2000))
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

home=$(mktemp -d)
cleanup() {
    kill "${agent:-}" "${sim:-}" "${sserver:-}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
agent_port=$(free_port)
s_port=$(free_port)

mkdir -p "$home/Data"
"$bin/upssim" --link "$home/tty" </dev/null >/dev/null 2>&1 &
sim=$!
for _ in $(seq 50); do [ -e "$home/tty" ] && break; sleep 0.1; done
# Tls=1: the same agent serves the plain and the TLS clients, so both meet the same process.
printf '[Harvola]\nLineCount=1\n[Ups1]\nComPort=%s\nUPSserverIP=127.0.0.1\nUDPport=%s\nTls=1\n' "$home/tty" \
    "$agent_port" >"$home/Data/Tessbar.ini"
ZENTROVA_HOME=$home "$bin/nodrik" start 1 2>/dev/null &
agent=$!
for _ in $(seq 100); do [ -s "$home/Data/OnlineUps1.ini" ] && break; sleep 0.1; done
openssl s_server -quiet -tls1_3 -accept "$s_port" -cert "$home/Data/AgentTls.crt" -key "$home/Data/AgentTls.key" \
    </dev/null >/dev/null 2>&1 &
sserver=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$s_port") 2>/dev/null && break; sleep 0.1; done

rss_with_clients() { # rss in kB of the agent while 8 clients hold connections and exchange
    "$bin/exchange_rtt" clients "$agent_port" 20000 8 $1 >/dev/null &
    local c=$!
    sleep 1
    awk '/VmRSS/ {print $2}' "/proc/$agent/status"
    wait "$c"
}

for f in p1 t1 p8 t8 pp1 pt1 pp8 pt8 hs_agent hs_s rss_p rss_t; do : >"$home/$f.txt"; done
for _ in $(seq "$runs"); do
    "$bin/exchange_rtt" clients "$agent_port" "$count" 1 >>"$home/p1.txt"
    "$bin/exchange_rtt" clients "$agent_port" "$count" 1 tls >>"$home/t1.txt"
    "$bin/exchange_rtt" clients "$agent_port" "$count" 8 >>"$home/p8.txt"
    "$bin/exchange_rtt" clients "$agent_port" "$count" 8 tls >>"$home/t8.txt"
    "$bin/exchange_rtt" clients "$agent_port" "$paced_count" 1 pace="$pace" >>"$home/pp1.txt"
    "$bin/exchange_rtt" clients "$agent_port" "$paced_count" 1 tls pace="$pace" >>"$home/pt1.txt"
    "$bin/exchange_rtt" clients "$agent_port" "$paced_count" 8 pace="$pace" >>"$home/pp8.txt"
    "$bin/exchange_rtt" clients "$agent_port" "$paced_count" 8 tls pace="$pace" >>"$home/pt8.txt"
    "$bin/exchange_rtt" handshakes "$agent_port" "$hs_seconds" >>"$home/hs_agent.txt"
    "$bin/exchange_rtt" handshakes "$s_port" "$hs_seconds" >>"$home/hs_s.txt"
done
# Memory last, plain first: the agent's arenas only grow, so TLS is measured after plain.
for _ in $(seq 3); do rss_with_clients "" >>"$home/rss_p.txt"; done
for _ in $(seq 3); do rss_with_clients tls >>"$home/rss_t.txt"; done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v c="$2" '{print $c}' "$home/$1.txt" | median; }
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "request 2 over kept connections, $runs interleaved runs, medians; back to back $count exchanges per client," \
    "paced one every $pace us, $paced_count per client:"
for n in 1 8; do
    pr=$(col "p$n" 1); pp=$(col "p$n" 2); tr=$(col "t$n" 1); tp=$(col "t$n" 2)
    printf '  %d client(s) back to back: plain %s/s p99 %s us; TLS %s/s p99 %s us; TLS/plain rate %.2f, p99 %+.1f us\n' \
        "$n" "$pr" "$pp" "$tr" "$tp" "$(awk -v t="$tr" -v p="$pr" 'BEGIN{print t/p}')" \
        "$(awk -v t="$tp" -v p="$pp" 'BEGIN{print t-p}')"
    pp=$(col "pp$n" 2); tp=$(col "pt$n" 2); p50=$(col "pp$n" 3); t50=$(col "pt$n" 3)
    printf '  %d client(s) paced: plain p99 %s us (p50 %s); TLS p99 %s us (p50 %s); p99 %+.1f us\n' \
        "$n" "$pp" "$p50" "$tp" "$t50" "$(awk -v t="$tp" -v p="$pp" 'BEGIN{print t-p}')"
done
ha=$(col hs_agent 1); hs=$(col hs_s 1)
printf '  new TLS connections/s: agent %s, openssl s_server (same P-256 key) %s, ratio %.2f\n' "$ha" "$hs" \
    "$(awk -v a="$ha" -v s="$hs" 'BEGIN{print a/s}')"
rp=$(col rss_p 1); rt=$(col rss_t 1)
printf '  agent RSS with 8 clients: plain %.1f MB, TLS %.1f MB, difference %+.2f MB\n' "$(awk -v r="$rp" 'BEGIN{print r/1024}')" \
    "$(awk -v r="$rt" 'BEGIN{print r/1024}')" "$(awk -v a="$rt" -v b="$rp" 'BEGIN{print (a-b)/1024}')"
