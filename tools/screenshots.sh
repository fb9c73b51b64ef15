#!/usr/bin/env bash
# Remakes the README's screenshots in docs/screenshots/ from the real programs: the desk with a
# Channel standalone and a Mix Bus connected, the Channel's editor in its full and its meter-only
# layout with a tone playing through it, and the Mix Bus editor in an LV2 host (jalv). Everything
# runs on a virtual display with a window manager, on a dummy JACK server and with preferences of
# its own (dark theme), so the pictures do not depend on the machine or the user's settings.
# Usage: tools/screenshots.sh [build folder]   (default: build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

source "$root/tools/session.sh"
kq_isolate "$@"
# A display wide enough for the windows side by side: a window covered by another would be
# captured with the other's pixels.
if [ -z "${KQ_ON_VIRTUAL_DISPLAY:-}" ]; then
    exec env KQ_ON_VIRTUAL_DISPLAY=1 xvfb-run -a -s "-screen 0 3000x1800x24" bash "$0" "$build"
fi

out="$root/docs/screenshots"
mkdir -p "$out"

desk="$(kq_program "$build/console" "KQ-Console 52")"
channel="$(kq_channel_program "$build")"
mixbus="$(find "$build/mixbus" -type d -name 'KQ-Console 52 Mix Bus.lv2' | head -n 1)"
[ -x "$desk" ] && [ -x "$channel" ] && [ -d "$mixbus" ] || { echo "build the desk, the Channel and the Mix Bus first"; exit 1; }

kq_channel_session

kq_spawn desk "$desk"
desk_window="$(kq_window "KQ-Console 52")"
kq_spawn channel "$channel"
channel_window="$(kq_window "KQ-Console 52 Channel")"
LV2_PATH="$(dirname "$mixbus")" kq_spawn jalv jalv.gtk3 https://kq-studio.example/plugins/kq-console-52-mix-bus
mixbus_window="$(kq_window "KQ-Console 52 Mix Bus")"
[ -n "$desk_window" ] && [ -n "$channel_window" ] && [ -n "$mixbus_window" ] || {
    echo "a window did not open"; xwininfo -root -tree | grep '"'; tail -n 5 "$kq_work"/*.log; exit 1; }
kq_place "$desk_window" 0 0
kq_place "$channel_window" 1400 0
kq_place "$mixbus_window" 0 900
xdotool windowsize --sync "$desk_window" 1300 700 2>/dev/null || true

kq_wait_client "KQ-Console 52 Channel"
kq_tone_into "KQ-Console 52 Channel"
kq_wait_client "KQ-Console 52 Mix Bus" && kq_connect "KQ-Console 52 Channel" "KQ-Console 52 Mix Bus"

# Some equalisation, made on the graph with the mouse as a user would: the equaliser in, LMF up
# and a little higher, HF down, the high-pass on (a double click on its node) and up to 80 Hz.
# Positions are the full layout's (1180 x 740) inside the window's frame.
geometry="$(xwininfo -id "$channel_window")"
width="$(awk '/Width:/ { print $2 }' <<<"$geometry")"
height="$(awk '/Height:/ { print $2 }' <<<"$geometry")"
left=$(( (width - 1180) / 2 ))
top=$(( height - 740 - left ))
at() { xdotool mousemove --window "$channel_window" $(( left + $1 )) $(( top + $2 )); sleep 0.2; }
drag() { at "$1" "$2"; xdotool mousedown 1; sleep 0.1; at "$3" "$4"; at "$5" "$6"; xdotool mouseup 1; sleep 0.2; }
at 842 78; xdotool click 1                  # "EQ in"
drag 448 219 470 200 482 186                # LMF: 593 Hz to about 800 Hz, +7 dB
drag 705 219 712 228 718 236                # HF: 4.9 kHz to about 5.5 kHz, -3 dB
at 89 236; xdotool click --repeat 2 --delay 80 1   # high-pass on
drag 89 236 150 236 203 236                 # high-pass to 80 Hz
at 1000 300                                 # the mouse away from the graph: no tooltip

# The strips register with the desk within a second; the meters and the analyser settle in two.
sleep 4
kq_shot "$channel_window" "$out/channel.png"
kq_shot "$desk_window" "$out/desk.png"
# Until the Mix Bus has an editor of its own, jalv shows its generic controls: no picture of those.
if grep -q "X11UI" "$mixbus"/*.ttl; then
    kq_shot "$mixbus_window" "$out/mixbus.png"
fi

# Every program polls the preferences twice a second: the editor takes the meter-only layout.
kq_prefs 2 0 2 0
sleep 2
kq_shot "$channel_window" "$out/channel-meters.png"

ls -l "$out"
