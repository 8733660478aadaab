#!/bin/sh
# Stand-in for the agent under the host service, started as "fake-agent.sh start N". Appends its
# switch, N and its pid ("start N pid") to fake-agent.log in its working folder, which must be the
# program folder, and "stop N pid" when SIGTERM ends it. With FAKE_AGENT_IGNORE_TERM=1 it ignores
# SIGTERM, as a hung agent would. It also ends once its parent is gone, so a failed test leaves
# nothing running.
line=$2
parent=$PPID
sleeper=
# The trap comes first: a test may ask for a stop as soon as it sees the start record.
if [ "${FAKE_AGENT_IGNORE_TERM:-0}" = 1 ]; then
    trap '' TERM
else
    trap 'echo "stop $line $$" >>fake-agent.log; [ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null; exit 0' TERM
fi
echo "$1 $line $$" >>fake-agent.log
while kill -0 "$parent" 2>/dev/null; do
    sleep 1 &
    sleeper=$!
    # wait, unlike a sleep in the foreground, returns as soon as a trapped signal arrives.
    wait "$sleeper"
done
