#!/usr/bin/env bash
# What the open Mix Bus editor costs: the LV2 plug-in runs in jalv on a dummy JACK server
# (48 kHz, 256 samples) with a tone at its inputs, once without a user interface (jalv) and
# once with its editor open (jalv.gtk3, on a virtual display). Each run's processor time over
# 10 s (user plus system, from /proc) is printed as a share of one core; the difference is the
# editor's: its 33 ms refresh, its repaints and the host's window.
# Usage: bench/mixbus/editor_cpu.sh [build folder] [seconds]   (default: build/, 10)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tests/common/session.sh"
kq_isolate "$@"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-10}"
uri="https://kq-studio.example/plugins/kq-console-52-mix-bus"

if [ -z "${KQ_ON_VIRTUAL_DISPLAY:-}" ]; then
    exec env KQ_ON_VIRTUAL_DISPLAY=1 xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$build" "$seconds"
fi

folder="$(kq_mixbus_lv2 "$build")"
[ -d "$folder" ] || { echo "build the Mix Bus LV2 first"; exit 1; }

kq_begin
kq_private_home
kq_prefs 2 0 1 0
kq_spawn openbox openbox
sleep 1
kq_start_jack
kq_spawn tone jack_simple_client
kq_wait_client jack_simple_client

# The console host reads commands from its input: a pipe that stays open keeps it waiting.
mkfifo "$kq_work/input"
exec 3<>"$kq_work/input"

# measure name command...: runs a host of the plug-in as the JACK client kqmb with the tone at
# its inputs, and sets share to its processor time over the window, in % of one core.
measure()
{
    local name="$1"; shift
    kq_spawn "$name" env LV2_PATH="$folder" "$@"
    local host="$kq_last"
    kq_wait_client kqmb || { cat "$kq_work/$name.log"; exit 1; }
    kq_connect jack_simple_client kqmb
    sleep 3
    local hz before after start end
    hz="$(getconf CLK_TCK)"
    before="$(kq_cpu_ticks "$host")"
    start="$(date +%s.%N)"
    sleep "$seconds"
    after="$(kq_cpu_ticks "$host")"
    end="$(date +%s.%N)"
    kill -TERM -- "-$host"
    for _ in $(seq 1 50); do kq_alive "$host" || break; sleep 0.1; done
    share="$(awk -v t="$(( after - before ))" -v hz="$hz" -v s="$start" -v e="$end" \
             'BEGIN { printf "%.2f", 100 * t / hz / (e - s) }')"
}

measure plain sh -c 'exec jalv -x -n kqmb "$1" <"$2"' jalv "$uri" "$kq_work/input"
plain="$share"
measure editor jalv.gtk3 -x --jack-name kqmb "$uri"
editor="$share"
echo "jalv, no user interface:  $plain % of one core"
echo "jalv.gtk3, editor open:   $editor % of one core"
awk -v a="$plain" -v b="$editor" 'BEGIN { printf "the open editor:          %.2f %% of one core\n", b - a }'
