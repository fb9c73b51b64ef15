#!/usr/bin/env bash
# What the open Channel editor costs: runs the standalone on a dummy JACK server (48 kHz, 256
# samples) on a virtual display, with the analyser showing input and output and a signal playing
# through the strip (a steady two-tone sine, or beeps four times a second whose spectrum never
# settles), and measures the processor time the program takes over 10 s (user plus
# system, from /proc). Prints the whole program's share of one core and that of its message
# thread, where the editor's ticks and repaints run (the rest is the audio thread and JUCE's).
# Usage: bench/strip_editor/editor_cpu.sh [build folder] [seconds] [tone|beeps]   (default: build/, 10, tone)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-10}"
signal="${3:-tone}"

source "$root/tests/common/session.sh"
kq_isolate "$@"
if [ -z "${KQ_ON_VIRTUAL_DISPLAY:-}" ]; then
    exec env KQ_ON_VIRTUAL_DISPLAY=1 xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$build" "$seconds" "$signal"
fi

channel="$(kq_channel_program "$build")"
[ -x "$channel" ] || { echo "build the Channel standalone first"; exit 1; }

kq_channel_session

kq_spawn channel "$channel"
pid="$kq_last"
[ -n "$(kq_window "KQ-Console 52 Channel")" ] || { echo "the editor did not open"; cat "$kq_work/channel.log"; exit 1; }
kq_wait_client "KQ-Console 52 Channel"
case "$signal" in
    tone) kq_tone_into "KQ-Console 52 Channel" ;;
    beeps)
        kq_spawn beeps jack_metro --bpm 240 --frequency 1000 --duration 60 --name beeps
        kq_wait_client beeps
        kq_connect beeps "KQ-Console 52 Channel" ;;
    *) echo "signal: tone or beeps"; exit 1 ;;
esac
sleep 3                   # past start-up: the analyser's rings are full, the meters moving

hz="$(getconf CLK_TCK)"
before="$(kq_cpu_ticks "$pid")"
before_main="$(kq_cpu_ticks "$pid" "$pid")"
start="$(date +%s.%N)"
sleep "$seconds"
after="$(kq_cpu_ticks "$pid")"
after_main="$(kq_cpu_ticks "$pid" "$pid")"
end="$(date +%s.%N)"

awk -v t="$(( after - before ))" -v m="$(( after_main - before_main ))" -v hz="$hz" -v s="$start" -v e="$end" -v sig="$signal" 'BEGIN {
    d = e - s
    printf "%s, over %.1f s: program %.2f %% of one core, message thread %.2f %%\n", sig, d, 100 * t / hz / d, 100 * m / hz / d
}'
