# Shared by the cost benchmarks (sourced): a private session bus, and the CPU time of every
# thread of a process measured from the kernel's nanosecond run times of its tasks.
#
# CPU time: `poll NAME PID` reads /proc/PID/task/*/schedstat into NAME_last[tid] (call it about
# once a second; a thread that ends loses at most the time since the last poll); `mark_base
# NAME` starts a measurement; `sum_since NAME` gives the nanoseconds since (threads born after
# the base count whole). The caller declares `declare -A NAME_last=() NAME_base=()`.

poll() { # name pid
    local -n last="$1_last"
    local task tid value
    for task in /proc/"$2"/task/*; do
        tid="${task##*/}"
        read -r value _ <"$task/schedstat" 2>/dev/null || continue
        last[$tid]=$value
    done
}

sum_since() { # name
    local -n last="$1_last"
    local -n base="$1_base"
    local total=0 tid
    for tid in "${!last[@]}"; do
        total=$((total + last[$tid] - ${base[$tid]:-0}))
    done
    echo "$total"
}

mark_base() { # name
    local -n last="$1_last"
    local -n base="$1_base"
    local tid
    for tid in "${!last[@]}"; do
        base[$tid]=${last[$tid]}
    done
}

status_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
pss_kb() { awk '$1 == "Pss:" { print $2 }' "/proc/$1/smaps_rollup"; }
now() { date +%s.%N; }

# Starts a session bus of the run's own and exports its address; its pid goes to bus_pid.
start_bus() { # work-folder
    dbus-daemon --session --nofork --print-address=1 >"$1/bus" 2>/dev/null &
    bus_pid=$!
    for _ in $(seq 50); do
        [ -s "$1/bus" ] && break
        sleep 0.1
    done
    [ -s "$1/bus" ] || { echo "no bus" >&2; return 1; }
    DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$1/bus")"
    export DBUS_SESSION_BUS_ADDRESS
}
