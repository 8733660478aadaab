#!/usr/bin/env bash
# The NUT bridge (zentrova-nutd) under password guessing, out of process: the real agent on the
# simulated UPS, the real bridge with one user, and one good client timing GET VAR round trips
# (nut_bench clients) alone and while 16 guessing clients try wrong passwords of that user, one
# connection per guess. Two kinds of guessing: each guesser from its own loopback address (the
# per-address limit stops them after 5 a minute), and every guess from a new address (nothing
# limits that: the password checkers' bounded queue keeps the network thread free). Each loaded
# run is paired with an unloaded run just before it; medians of the runs are printed.
#   measure-nut-guessing.sh BIN_DIR [RUNS] [SECONDS_PER_RUN]
set -euo pipefail
bin=${1:?usage: measure-nut-guessing.sh BIN_DIR [RUNS] [SECONDS_PER_RUN]}
runs=${2:-5}
seconds=${3:-3}

home=$(mktemp -d)
cleanup() {
    kill "${nutd:-}" "${agent:-}" "${sim:-}" "${guess:-}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
agent_port=$(free_port)
nut_port=$(free_port)

mkdir -p "$home/Data"
"$bin/upssim" --link "$home/tty" </dev/null >/dev/null 2>&1 &
sim=$!
for _ in $(seq 50); do [ -e "$home/tty" ] && break; sleep 0.1; done
printf 's3cret\n' | "$bin/zentrovactl" nut-user add mon --users "$home/nut.users" >/dev/null
printf '[Harvola]\nLineCount=1\n[Ups1]\nComPort=%s\nUPSserverIP=127.0.0.1\nUDPport=%s\n[Nut]\nListen=127.0.0.1:%s\nUsers=%s\n' \
    "$home/tty" "$agent_port" "$nut_port" "$home/nut.users" >"$home/Data/Tessbar.ini"
ZENTROVA_HOME=$home "$bin/nodrik" start 1 2>/dev/null &
agent=$!
"$bin/zentrova-nutd" --config "$home/Data/Tessbar.ini" 2>"$home/nutd.err" &
nutd=$!
ask() { python3 -c '
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"GET VAR ups1 ups.status\n")
print(s.recv(200).decode().strip())' "$1" 2>/dev/null || true; }
for _ in $(seq 300); do ask "$nut_port" | grep -q '^VAR ' && break; sleep 0.1; done
ask "$nut_port" | grep -q '^VAR ' || { echo "the bridge has no data from the agent" >&2; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v c="$2" '{print $c}' "$1" | median; }
for spread in 0 1; do
    : >"$home/alone$spread.txt"
    : >"$home/loaded$spread.txt"
    : >"$home/guesses$spread.txt"
    for _ in $(seq "$runs"); do
        "$bin/nut_bench" clients "$nut_port" 1 "$seconds" >>"$home/alone$spread.txt"
        "$bin/nut_bench" guessers "$nut_port" 16 "$((seconds + 1))" "$spread" >>"$home/guesses$spread.txt" &
        guess=$!
        sleep 0.5 # the guessers are under way before the timing starts
        "$bin/nut_bench" clients "$nut_port" 1 "$seconds" >>"$home/loaded$spread.txt"
        wait "$guess"
    done
done

echo "zentrova-nutd: one client's GET VAR while 16 clients guess passwords ($runs paired runs of $seconds s, medians)"
for spread in 0 1; do
    what=$([ "$spread" = 0 ] && echo "16 guessers, one address each" || echo "16 guessers, a new address every guess")
    ratio=$(paste "$home/alone$spread.txt" "$home/loaded$spread.txt" | awk '{ print ($3 > 0 ? $6 / $3 : 0) }' | median)
    printf '  %s: p99 %s us guessing vs %s us alone (paired ratio %s); p50 %s vs %s us; %s guesses answered per run\n' \
        "$what" "$(col "$home/loaded$spread.txt" 3)" "$(col "$home/alone$spread.txt" 3)" "$ratio" \
        "$(col "$home/loaded$spread.txt" 2)" "$(col "$home/alone$spread.txt" 2)" "$(median <"$home/guesses$spread.txt")"
done
echo "  refusals the bridge reported: $(grep -c 'refused' "$home/nutd.err" || true) lines on its stderr"
