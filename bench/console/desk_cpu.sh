#!/usr/bin/env bash
# What the desk costs beside a DAW: the desk program on a virtual display with a window manager,
# fake instances (build/bench/kq_desk_peers) saying "hello" and sending "meters" every 50 ms as
# real ones do, each on a timer of its own, with levels that keep every meter moving, and the
# processor time the desk takes over 10 s (user plus system, from /proc), in percent of one core.
# Usage: bench/console/desk_cpu.sh [build folder] [cases...]; a case is <strips>[+m] (with a mix bus).
# Default cases: 0 1 8 8+m 40+m 48+m. Targets: 48+m at most 4 %, 8 at most 2.5 %.
# KQ_DESK names another desk program to measure (an older build's, say).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(0 1 8 8+m 40+m 48+m)

source "$root/tests/common/session.sh"
kq_isolate "$build" "${cases[@]}"
if [ -z "${KQ_ON_VIRTUAL_DISPLAY:-}" ]; then
    exec env KQ_ON_VIRTUAL_DISPLAY=1 xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$build" "${cases[@]}"
fi

desk="${KQ_DESK:-$build/console/KQ-Console 52}"
peers="$build/bench/kq_desk_peers"
[ -x "$desk" ] && [ -x "$peers" ] || { echo "build kq_console_app and kq_desk_peers first"; exit 1; }
seconds=10
port=50873
hz="$(getconf CLK_TCK)"

kq_begin
kq_spawn openbox openbox
sleep 0.5

for c in "${cases[@]}"; do
    strips="${c%+m}"
    master=0
    [ "$c" != "$strips" ] && master=1

    kq_private_home
    kq_spawn "desk-$c" "$desk"
    deskPid="$kq_last"
    for _ in $(seq 1 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
    kq_alive "$deskPid" || { echo "the desk did not start"; cat "$kq_work/desk-$c.log"; exit 1; }

    peersPid=""
    if [ "$strips" -gt 0 ] || [ "$master" -gt 0 ]; then
        kq_spawn "peers-$c" "$peers" "$port" "$strips" "$master" $((seconds + 4))
        peersPid="$kq_last"
    fi

    sleep 2   # the desk registers the instances and builds its views
    before="$(kq_cpu_ticks "$deskPid")"
    sleep "$seconds"
    after="$(kq_cpu_ticks "$deskPid")"
    awk -v s="$strips" -v m="$master" -v d=$((after - before)) -v hz="$hz" -v t="$seconds" \
        'BEGIN { printf "%3d strips%s  %5.1f %% of one core\n", s, m ? " + mix bus" : "          ", 100.0 * d / hz / t }'

    for p in "$deskPid" $peersPid; do kill -TERM -- "-$p" 2>/dev/null || true; done
    while kq_alive "$deskPid"; do sleep 0.1; done
    rm -rf "$HOME"
done
