# Shared by the cost benchmarks (sourced): a private session bus, virtual X servers, the CPU time of
# every thread of a process measured from the kernel's nanosecond run times of its tasks, runs of
# several processes side by side, and the CPU time to a program's first frame.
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

# The load averages over 1, 5 and 15 minutes.
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Starts a virtual X server (1280×1024, the bar as wide as its screen) of the run's own: its pid
# goes to display_pid, its name (":N") to display_name. Installs xvfb when it is missing.
start_display() { # work-folder name
    if ! command -v Xvfb >/dev/null; then
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        echo "bench: installing xvfb" >&2
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends xvfb >/dev/null
    fi
    local number="$1/$2.display"
    : >"$number"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number" >"$1/$2.xvfb.log" 2>&1 &
    display_pid=$!
    for _ in $(seq 100); do
        [ -s "$number" ] && break
        sleep 0.1
    done
    [ -s "$number" ] || { echo "bench: the virtual X server did not start:" >&2; cat "$1/$2.xvfb.log" >&2; return 1; }
    display_name=":$(head -n 1 "$number")"
}

# Every process the side-by-side runs started (participants, X servers, buses), for the caller's
# cleanup: `stop_started`.
started_pids=()
stop_started() {
    local pid
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    started_pids=()
}

# Runs side by side. `participant NAME KIND COMMAND...` adds a process: KIND "qt" is a Qt program,
# "bus" a Qt program that also gets a session bus of its own (the menu-bar server: two of them never
# share one), "plain" anything else. On xcb each Qt program gets a virtual X server of its own,
# whose CPU time is measured beside it (the X server's work on its behalf).
part_names=()
part_kinds=()
part_commands=()
participant() { # name kind command...
    part_names+=("$1")
    part_kinds+=("$2")
    shift 2
    part_commands+=("$(printf '%q ' "$@")")
}

# `run_side_by_side PLATFORM SECONDS SETTLE WORK` starts every participant at once on PLATFORM
# (offscreen or xcb) and measures the CPU time of all their threads (from the kernel's nanosecond
# run times, polled once a second): run_startup_ns[i] over the first SETTLE seconds, run_steady_ns[i]
# from then to SECONDS over run_span seconds, run_display_ns[i] of its X server (empty without one);
# RSS at SETTLE (run_rss0[i], kB) and at the end (run_rss, run_hwm, run_pss); the load averages at
# the start and the end (run_load_start, run_load_end). Logs go to WORK/NAME.log.
run_side_by_side() { # platform seconds settle work
    local platform="$1" seconds="$2" settle="$3" work="$4" index
    run_pids=()
    run_display_pids=()
    run_startup_ns=()
    run_steady_ns=()
    run_display_ns=()
    run_rss0=()
    run_rss=()
    run_hwm=()
    run_pss=()
    run_settle="$settle"
    run_load_start="$(load_average)"
    # The X servers and buses first, so that the participants start together.
    local -a environments=()
    for index in "${!part_names[@]}"; do
        local environment="QT_QPA_PLATFORM=$platform"
        run_display_pids[$index]=""
        if [ "${part_kinds[$index]}" != plain ] && [ "$platform" = xcb ]; then
            start_display "$work" "${part_names[$index]}" || return 1
            started_pids+=("$display_pid")
            run_display_pids[$index]="$display_pid"
            environment+=" DISPLAY=$display_name"
        fi
        if [ "${part_kinds[$index]}" = bus ]; then
            mkdir -p "$work/${part_names[$index]}.bus"
            start_bus "$work/${part_names[$index]}.bus" || return 1
            started_pids+=("$bus_pid")
            environment+=" DBUS_SESSION_BUS_ADDRESS=$(printf '%q' "$DBUS_SESSION_BUS_ADDRESS")"
        fi
        environments[$index]="$environment"
    done
    for index in "${!part_names[@]}"; do
        (eval "exec env ${environments[$index]} ${part_commands[$index]}") >"$work/${part_names[$index]}.log" 2>&1 &
        run_pids[$index]=$!
        started_pids+=("$!")
        declare -gA "p${index}_last=()" "p${index}_base=()" "x${index}_last=()" "x${index}_base=()"
    done
    local start
    start="$(now)"
    local steady_start="" target="$settle"
    while :; do
        for index in "${!part_names[@]}"; do
            if ! kill -0 "${run_pids[$index]}" 2>/dev/null; then
                echo "bench: ${part_names[$index]} stopped early:" >&2
                cat "$work/${part_names[$index]}.log" >&2
                return 1
            fi
            poll "p$index" "${run_pids[$index]}"
            [ -n "${run_display_pids[$index]}" ] && poll "x$index" "${run_display_pids[$index]}"
        done
        local elapsed
        elapsed="$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')"
        if awk -v e="$elapsed" -v t="$target" 'BEGIN { exit !(e >= t) }'; then
            if [ -z "$steady_start" ]; then
                steady_start="$elapsed"
                for index in "${!part_names[@]}"; do
                    run_startup_ns[$index]="$(sum_since "p$index")"
                    mark_base "p$index"
                    mark_base "x$index"
                    run_rss0[$index]="$(status_kb "${run_pids[$index]}" VmRSS)"
                done
                target="$seconds"
                continue
            fi
            run_span="$(awk -v a="$steady_start" -v b="$elapsed" 'BEGIN { print b - a }')"
            break
        fi
        sleep "$(awk -v e="$elapsed" -v t="$target" 'BEGIN { d = t - e; print (d > 1 ? 1 : d) }')"
    done
    for index in "${!part_names[@]}"; do
        run_steady_ns[$index]="$(sum_since "p$index")"
        run_display_ns[$index]=""
        [ -n "${run_display_pids[$index]}" ] && run_display_ns[$index]="$(sum_since "x$index")"
        run_rss[$index]="$(status_kb "${run_pids[$index]}" VmRSS)"
        run_hwm[$index]="$(status_kb "${run_pids[$index]}" VmHWM)"
        run_pss[$index]="$(pss_kb "${run_pids[$index]}")"
    done
    run_load_end="$(load_average)"
    stop_started
}

# The index of a participant by its name.
part_index() { # name
    local index
    for index in "${!part_names[@]}"; do
        [ "${part_names[$index]}" = "$1" ] && { echo "$index"; return; }
    done
    return 1
}

# One line per participant of the last run: steady ms/s, its X server's, the ratio to the
# participant named REFERENCE, and the CPU time of the first SETTLE seconds (start-up).
report_side_by_side() { # reference
    local reference index
    reference="$(part_index "$1")"
    for index in "${!part_names[@]}"; do
        awk -v name="${part_names[$index]}" -v ns="${run_steady_ns[$index]}" -v x="${run_display_ns[$index]}" \
            -v c="${run_steady_ns[$reference]}" -v s="$run_span" -v up="${run_startup_ns[$index]}" \
            -v reference="$1" -v settle="$run_settle" 'BEGIN {
            line = sprintf("%-26s steady %.3f ms/s   ratio to %s %.2f   first %d s %.1f ms", name, ns / 1e6 / s,
                reference, (c > 0 ? ns / c : 0), settle, up / 1e6)
            if (x != "") line = line sprintf("   X server %.3f ms/s", x / 1e6 / s)
            print line }'
    done
}

# The ratio of two participants' steady CPU time in the last run, to two places.
steady_ratio() { # name-over name-under
    local over under
    over="$(part_index "$1")"
    under="$(part_index "$2")"
    awk -v o="${run_steady_ns[$over]}" -v u="${run_steady_ns[$under]}" 'BEGIN {
        if (u > 0) printf "%.2f", o / u; else print "inf" }'
}

# The CPU time from a program's start to its first frame, in ms, the median of RUNS starts one after
# another (into first_paint): the program writes it (the server through bench's FirstPaintProbe, preloaded) to the
# file OXT_FIRST_PAINT_FILE names, and is then stopped. KIND and PLATFORM as for the participants;
# on xcb the starts share one virtual X server, and the "bus" kind one session bus.
first_paint_ms() { # runs platform kind work command...
    local runs="$1" platform="$2" kind="$3" work="$4" run
    shift 4
    local -a environment=("QT_QPA_PLATFORM=$platform" "OXT_FIRST_PAINT_FILE=$work/first-paint")
    if [ "$kind" != plain ] && [ "$platform" = xcb ]; then
        start_display "$work" first-paint || return 1
        started_pids+=("$display_pid")
        environment+=("DISPLAY=$display_name")
    fi
    if [ "$kind" = bus ]; then
        mkdir -p "$work/first-paint.bus"
        start_bus "$work/first-paint.bus" || return 1
        started_pids+=("$bus_pid")
        environment+=("DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS")
    fi
    local -a spent=()
    for run in $(seq "$runs"); do
        rm -f "$work/first-paint"
        # Without an env process before the program: the process's CPU clock runs on through exec.
        (
            export "${environment[@]}"
            if [ "$1" = env ]; then
                shift
                while [[ "$1" == *=* ]]; do
                    export "${1?}"
                    shift
                done
            fi
            exec "$@"
        ) >"$work/first-paint.log" 2>&1 &
        local pid=$!
        for _ in $(seq 600); do
            [ -s "$work/first-paint" ] && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        [ -s "$work/first-paint" ] || { echo "bench: no first frame from $1:" >&2; cat "$work/first-paint.log" >&2; return 1; }
        spent+=("$(cat "$work/first-paint")")
    done
    stop_started
    first_paint="$(printf '%s\n' "${spent[@]}" | median | awk '{ printf "%.1f", $1 / 1e6 }')"
}

# A figure of every platform run, the real display's first: "0.55 on xcb, 0.50 on offscreen".
by_platform() { # array-name [unit]
    local -n values="$1"
    local platform line=""
    for platform in xcb offscreen; do
        [ -n "${values[$platform]:-}" ] || continue
        line+="${line:+, }${values[$platform]}${2:-} on $platform"
    done
    echo "$line"
}

# The last lines of the cost benchmarks, from arrays by platform: the server's steady CPU time over
# conky's and over the window floor's, and its start-up CPU time to the first paint.
summary_lines() { # to-conky to-floor start-up starts
    echo "cpu-time ratio ours/conky: $(by_platform "$1")"
    echo "ours/qt-window-floor: $(by_platform "$2")"
    echo "start-up CPU to the first paint (median of $4): $(by_platform "$3" " ms")"
}
