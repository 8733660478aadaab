#!/bin/sh
# Stand-in for systemctl. Appends its arguments, one call per line, to $FAKE_SYSTEMCTL_LOG (and
# "done" once a start or stop has finished) and answers from the environment:
#   FAKE_SYSTEMCTL_ACTIVE     what "is-active" prints (exit code 0 only for "active")
#   FAKE_SYSTEMCTL_LOADSTATE  what "show -p LoadState --value" prints
#   FAKE_SYSTEMCTL_DELAY      seconds "start" and "stop" take
log=${FAKE_SYSTEMCTL_LOG:-/dev/null}
echo "$*" >>"$log"
case "$1" in
is-active)
    echo "${FAKE_SYSTEMCTL_ACTIVE:-inactive}"
    [ "${FAKE_SYSTEMCTL_ACTIVE:-inactive}" = active ] || exit 3
    ;;
show)
    echo "${FAKE_SYSTEMCTL_LOADSTATE:-not-found}"
    ;;
start | stop)
    sleep "${FAKE_SYSTEMCTL_DELAY:-0}"
    echo "done" >>"$log"
    ;;
esac
exit 0
