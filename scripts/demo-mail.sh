#!/usr/bin/env bash
# A mains failure that arrives by e-mail: starts a local mail server (the test peer on aiosmtpd),
# a simulated UPS and one agent configured to mail important events to it, switches the simulated
# mains off, and prints the mail the server received. Everything runs on 127.0.0.1 in a temporary
# program folder and is stopped at the end.
#   scripts/demo-mail.sh [BIN_DIR]     (default: build/bin)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/bin}
source "$root/scripts/lib/harness.sh"
zh_home home
mkdir -p "$home/mail"
export ZENTROVA_HOME=$home

/usr/bin/python3 "$root/tests/tools/smtp-peer.py" --dir "$home/mail" 2>"$home/smtp.err" &
zh_track $!
zh_wait_for 20 test -s "$home/mail/port" || { echo "the mail server did not start:" >&2; cat "$home/smtp.err" >&2; exit 1; }
smtp_port=$(cat "$home/mail/port")

zh_start_upssim "$home/ttyUPS1" --control "$home/upssim.ctl"
zh_wait_for 10 test -S "$home/upssim.ctl"

agent_port=$(zh_free_port)
zh_write_tessbar "$home/Data/Tessbar.ini" -h UpsStateUpdateInterval=2 \
    -l "$home/ttyUPS1" "$agent_port" -k MessageToEdit=admin@example.org -k CheckBoxSendWarnMes=1 \
    -k SMTPServerEdit=127.0.0.1 -k "IpPortSMTPMail=$smtp_port" -k "MessageFromEdit=Zentrova <ups@example.org>" \
    -k UseInternalMailService=0
zh_start_agent "$home" 1
echo "Mail server on 127.0.0.1:$smtp_port, agent on 127.0.0.1:$agent_port; waiting for the agent..."
zh_wait_for 30 "$bin/zentrovactl" --agent "127.0.0.1:$agent_port" --password "" state >/dev/null 2>&1 || true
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
if ! zh_wait_for 60 has_failure_mail; then
    echo "No mail about the mains failure arrived; agent's errors:" >&2
    cat "$home/nodrik1.err" >&2
    exit 1
fi
mail=$(grep -l -a "$(printf '\xd1\xe1\xee\xe9 \xef\xe8\xf2\xe0\xed\xe8\xff')" "$home"/mail/msg-*.eml | head -n1)
echo "The mail server received ($(basename "$mail"), envelope: $(tr '\n' ' ' <"${mail%.eml}.env")):"
echo "------------------------------------------------------------------------"
iconv -f WINDOWS-1251 -t UTF-8 "$mail" | tr -d '\r'
echo "------------------------------------------------------------------------"
