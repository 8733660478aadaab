#!/bin/sh
# Stand-in for shutdown, hibernation, beeps and programs: records how it was called.
#   record-call.sh RECORD_FILE [ARG...]   appends "ARG... | cwd" to RECORD_FILE
# Exits with $RECORD_EXIT_CODE (default 0).
out=$1
shift
echo "$* | $(pwd)" >>"$out"
exit "${RECORD_EXIT_CODE:-0}"
