#!/usr/bin/env bash
# What the open Channel editor costs: runs the standalone on a dummy JACK server (48 kHz, 256
# samples) on a virtual display, with the analyser showing input and output and a tone playing
# through the strip, and measures the processor time the program takes over 10 s (user plus
# system, from /proc). Prints the whole program's share of one core and that of its message
# thread, where the editor's ticks and repaints run (the rest is the audio thread and JUCE's).
# Usage: tools/editor_cpu.sh [build folder] [seconds]   (default: build/, 10)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-10}"

if [ -z "${KQ_ON_VIRTUAL_DISPLAY:-}" ]; then
    exec env KQ_ON_VIRTUAL_DISPLAY=1 xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$build" "$seconds"
fi

source "$root/tools/session.sh"
channel="$(kq_channel_program "$build")"
[ -x "$channel" ] || { echo "build the Channel standalone first"; exit 1; }

kq_channel_session

kq_spawn channel "$channel"
pid="$kq_last"
[ -n "$(kq_window "KQ-Console 52 Channel")" ] || { echo "the editor did not open"; cat "$kq_work/channel.log"; exit 1; }
kq_wait_client "KQ-Console 52 Channel"
kq_tone_into "KQ-Console 52 Channel"
sleep 3                   # past start-up: the analyser's rings are full, the meters moving

hz="$(getconf CLK_TCK)"
before="$(kq_cpu_ticks "$pid")"
before_main="$(kq_cpu_ticks "$pid" "$pid")"
start="$(date +%s.%N)"
sleep "$seconds"
after="$(kq_cpu_ticks "$pid")"
after_main="$(kq_cpu_ticks "$pid" "$pid")"
end="$(date +%s.%N)"

awk -v t="$(( after - before ))" -v m="$(( after_main - before_main ))" -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN {
    d = e - s
    printf "over %.1f s: program %.2f %% of one core, message thread %.2f %%\n", d, 100 * t / hz / d, 100 * m / hz / d
}'
