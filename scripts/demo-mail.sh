#!/usr/bin/env bash
# A mains failure that arrives by e-mail: starts a local mail server (the test peer on aiosmtpd),
# a simulated UPS and one agent configured to mail important events to it, switches the simulated
# mains off, and prints the mail the server received. Everything runs on 127.0.0.1 in a temporary
# program folder and is stopped at the end.
#   scripts/demo-mail.sh [BIN_DIR]     (default: build/bin)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/bin}
home=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-mail-demo.XXXXXX")
mkdir -p "$home/Data" "$home/mail"
export ZENTROVA_HOME=$home

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT INT TERM

wait_for() { # wait_for SECONDS COMMAND...
    local limit=$(($1 * 10))
    shift
    for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
    return 1
}

/usr/bin/python3 "$root/tests/tools/smtp-peer.py" --dir "$home/mail" 2>"$home/smtp.err" &
pids+=($!)
wait_for 20 test -s "$home/mail/port" || { echo "the mail server did not start:" >&2; cat "$home/smtp.err" >&2; exit 1; }
smtp_port=$(cat "$home/mail/port")

"$bin/upssim" --link "$home/ttyUPS1" --control "$home/upssim.ctl" </dev/null >/dev/null &
pids+=($!)
wait_for 10 test -S "$home/upssim.ctl"

agent_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$home/Data/Tessbar.ini" <<INI
[Harvola]
LineCount=1
UpsStateUpdateInterval=2
[Ups1]
ComPort=$home/ttyUPS1
UPSserverIP=127.0.0.1
UDPport=$agent_port
MessageToEdit=admin@example.org
CheckBoxSendWarnMes=1
SMTPServerEdit=127.0.0.1
IpPortSMTPMail=$smtp_port
MessageFromEdit=Zentrova <ups@example.org>
UseInternalMailService=0
INI
"$bin/nodrik" start 1 2>"$home/nodrik.err" &
pids+=($!)
echo "Mail server on 127.0.0.1:$smtp_port, agent on 127.0.0.1:$agent_port; waiting for the agent..."
wait_for 30 "$bin/zentrovactl" --agent "127.0.0.1:$agent_port" --password "" state >/dev/null 2>&1 || true
sleep 2

echo "Switching the simulated mains off."
/usr/bin/python3 - "$home/upssim.ctl" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"mains off\n")
print("upssim:", s.recv(200).decode().strip())
PY

has_failure_mail() { grep -l -a "$(printf '\xd1\xe1\xee\xe9 \xef\xe8\xf2\xe0\xed\xe8\xff')" "$home"/mail/msg-*.eml >/dev/null 2>&1; }
if ! wait_for 60 has_failure_mail; then
    echo "No mail about the mains failure arrived; agent's errors:" >&2
    cat "$home/nodrik.err" >&2
    exit 1
fi
mail=$(grep -l -a "$(printf '\xd1\xe1\xee\xe9 \xef\xe8\xf2\xe0\xed\xe8\xff')" "$home"/mail/msg-*.eml | head -n1)
echo "The mail server received ($(basename "$mail"), envelope: $(tr '\n' ' ' <"${mail%.eml}.env")):"
echo "------------------------------------------------------------------------"
iconv -f WINDOWS-1251 -t UTF-8 "$mail" | tr -d '\r'
echo "------------------------------------------------------------------------"
