# shellcheck shell=bash
# Sourced by the demo scripts. show_new_rows HOME prints, once a second, the rows each agent log
# under HOME/Data gains, decoded from Windows-1251; a caller may define demo_more_rows to print more
# of its own in the same loop (it gets the name of an associative array to keep its counts in).
show_new_rows() {
    local home=$1
    declare -A shown
    while true; do
        for log in "$home"/Data/Ups*.log; do
            [ -f "$log" ] || continue
            count=$(sed -n 's/^LogRowCount=\([0-9]*\).*/\1/p' "$log" | head -n1)
            from=${shown[$log]:-0}
            if [ -n "$count" ] && [ "$count" -gt "$from" ]; then
                awk -F= -v from="$from" -v to="$count" '
                    /^Row[0-9]+=/ { n = substr($1, 4) + 0; if (n > from && n <= to) { sub(/^[^=]*=/, ""); print } }' \
                    "$log" | iconv -f CP1251 -t UTF-8 | sed "s|^|$(basename "$log"): |"
                shown[$log]=$count
            fi
        done
        if declare -F demo_more_rows >/dev/null; then
            demo_more_rows shown
        fi
        sleep 1
    done
}
