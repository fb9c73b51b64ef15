#!/usr/bin/env bash
# The desk's own CPU, as a DAW session sees it: the desk program under a virtual display with
# a window manager, fake instances (kq_desk_peers) sending "meters" every 50 ms, and the desk
# process's user and system time over 10 s, in percent of one core.
# Usage: desk_cpu.sh [build dir] [cases...]; a case is <strips>[+m] (with the mix bus).
# Default cases: 0 1 8 8+m 40+m 48+m. Targets: 48+m at most 6 %, 8 at most 3 %.
# KQ_DESK names another desk program to measure (an older build, say).
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(0 1 8 8+m 40+m 48+m)

# Where it may, the run gets a network of its own: every plug-in on the machine looks for a desk
# on its port, and the desk's accepting and checking them would be counted too.
if [ -z "${KQ_DESK_NET:-}" ] && unshare -n true 2>/dev/null; then
    export KQ_DESK_NET=own
    exec unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$build" "${cases[@]}"
fi

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build" "${cases[@]}"
fi

desk="${KQ_DESK:-$build/console/KQ-Console 52}"
peers="$build/bench/kq_desk_peers"
seconds=10
port=50873
work="$(mktemp -d)"
pids=()
cleanup()
{
    for p in "${pids[@]}"; do kill -TERM -- "-$p" 2>/dev/null || true; done
    sleep 0.3
    for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

setsid openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# User and system time in clock ticks: fields 14 and 15 of the process's stat line, counted
# after its name, which may hold spaces ("KQ-Console 52").
ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
hz="$(getconf CLK_TCK)"

for c in "${cases[@]}"; do
    strips="${c%+m}"
    master=0
    [ "$c" != "$strips" ] && master=1

    export HOME="$work/home-$c"
    mkdir -p "$HOME"
    setsid "$desk" >"$work/desk-$c.log" 2>&1 &
    deskPid=$!
    pids+=($deskPid)

    for _ in $(seq 1 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done

    if [ "$strips" -gt 0 ] || [ "$master" -gt 0 ]; then
        setsid "$peers" "$port" "$strips" "$master" $((seconds + 4)) >"$work/peers-$c.log" 2>&1 &
        pids+=($!)
    fi

    sleep 2   # the desk registers the instances and builds its views
    before="$(ticks "$deskPid")"
    sleep "$seconds"
    after="$(ticks "$deskPid")"
    awk -v s="$strips" -v m="$master" -v d=$((after - before)) -v hz="$hz" -v t="$seconds" \
        'BEGIN { printf "%3d strips%s  %5.1f %% of one core\n", s, m ? " + mix bus" : "          ", 100.0 * d / hz / t }'

    for p in "${pids[@]:1}"; do kill -TERM -- "-$p" 2>/dev/null || true; done
    wait "$deskPid" 2>/dev/null || true
    pids=("${pids[0]}")
    sleep 0.5
done
