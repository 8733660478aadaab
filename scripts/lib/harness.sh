# shellcheck shell=bash
# Sourced by the measurement, demo and screenshot scripts: the start-up they share. Everything runs
# on 127.0.0.1 in program folders of its own; what a script starts is stopped by its PID.
#
#   zh_home [VAR]                  a temporary program folder with Data/, removed at exit
#   zh_free_port / zh_free_udp_port   a port nothing listens on, on 127.0.0.1
#   zh_wait_for SECONDS CMD...     runs CMD every 0.1 s until it succeeds; false after SECONDS
#   zh_track PID...                stops PID (and waits for it) at exit
#   zh_start_upssim LINK [ARGS...] the simulated smart UPS on a pty at LINK, once the link is there
#   zh_start_modbussim LINK [ARGS...]   the same for the ModBus simulator
#   zh_start_snmpd FOLDER PORT     a real snmpd on udp 127.0.0.1:PORT playing a UPS's network card
#                                  (tools/snmpsim), once it has written its pid file
#   zh_write_tessbar FILE [-h KEY=VALUE]... [-l CONNECT PORT [-k KEY=VALUE]...]... [-x TEXT]
#                                  writes Data/Tessbar.ini: [Harvola] with LineCount and the -h
#                                  keys, one [UpsN] per -l (agent on 127.0.0.1:PORT) with the -k
#                                  keys that follow it, then TEXT as it is
#   zh_start_agent HOME LINE       nodrik for line LINE of HOME; its PID in ZH_PID
#   zh_wait_agent_data HOME [LINE] [SECONDS]   the agent has the UPS's data (its first snapshot)
#   zh_median                      the median of the numbers on standard input, one a line
# Every starter leaves the PID it started in ZH_PID and tracks it.

ZH_PIDS=()
ZH_FOLDERS=()

zh_cleanup() {
    local p
    for p in "${ZH_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${ZH_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
    for p in "${ZH_FOLDERS[@]}"; do rm -rf "$p"; done
    # A script's own clean-up, when it defines one.
    if declare -F zh_more_cleanup >/dev/null; then zh_more_cleanup; fi
}
trap zh_cleanup EXIT
trap 'exit 130' INT TERM

zh_track() { ZH_PIDS+=("$@"); }

zh_home() {
    local folder
    folder=$(mktemp -d "${TMPDIR:-/tmp}/zentrova.XXXXXX")
    mkdir -p "$folder/Data"
    ZH_FOLDERS+=("$folder")
    if [ $# -gt 0 ]; then printf -v "$1" '%s' "$folder"; else echo "$folder"; fi
}

zh_free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

zh_free_udp_port() {
    python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

zh_wait_for() {
    local limit=$(($1 * 10))
    shift
    for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
    return 1
}

# The binaries: $bin when the script has set it, else build/bin of the checkout.
zh_bin() { echo "${bin:-${ZH_ROOT}/build/bin}"; }

zh_start_upssim() {
    local link=$1
    shift
    "$(zh_bin)/upssim" --link "$link" "$@" </dev/null >/dev/null 2>&1 &
    ZH_PID=$!
    zh_track "$ZH_PID"
    zh_wait_for 10 test -e "$link" || { echo "the simulated UPS did not start ($link)" >&2; return 1; }
}

zh_start_modbussim() {
    local link=$1
    shift
    "$(zh_bin)/modbussim" --link "$link" "$@" </dev/null >/dev/null 2>&1 &
    ZH_PID=$!
    zh_track "$ZH_PID"
    zh_wait_for 10 test -e "$link" || { echo "the simulated ModBus UPS did not start ($link)" >&2; return 1; }
}

zh_start_snmpd() {
    "$ZH_ROOT/tools/snmpsim/snmpd-ups.sh" "$1" "$2" </dev/null >/dev/null 2>&1 &
    ZH_PID=$!
    zh_track "$ZH_PID"
    zh_wait_for 10 test -s "$1/snmpd.pid" || { echo "snmpd did not start (see $1/snmpd.log)" >&2; return 1; }
}

zh_write_tessbar() {
    local file=$1
    shift
    local harvola=() sections="" count=0
    while [ $# -gt 0 ]; do
        case "$1" in
        -h) harvola+=("$2"); shift 2 ;;
        -l)
            count=$((count + 1))
            sections+="[Ups$count]"$'\n'"ComPort=$2"$'\n'"UPSserverIP=127.0.0.1"$'\n'"UDPport=$3"$'\n'
            shift 3
            ;;
        -k) sections+="$2"$'\n'; shift 2 ;;
        -x) sections+="$2"; shift 2 ;;
        *) echo "zh_write_tessbar: unknown argument $1" >&2; return 2 ;;
        esac
    done
    {
        printf '[Harvola]\nLineCount=%d\n' "$count"
        [ ${#harvola[@]} -eq 0 ] || printf '%s\n' "${harvola[@]}"
        printf '%s' "$sections"
    } >"$file"
}

zh_start_agent() {
    ZENTROVA_HOME=$1 "$(zh_bin)/nodrik" start "$2" >/dev/null 2>"$1/nodrik$2.err" &
    ZH_PID=$!
    zh_track "$ZH_PID"
}

zh_wait_agent_data() {
    zh_wait_for "${3:-30}" test -s "$1/Data/OnlineUps${2:-1}.ini"
}

zh_median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ZH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
