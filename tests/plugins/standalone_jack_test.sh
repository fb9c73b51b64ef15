#!/usr/bin/env bash
# The Channel standalone runs on a real-time audio server: a dummy JACK server,
# a virtual display, and a settings file that picks JACK as the audio device.
# It opens with its editor. SIGTERM (logout, a session manager) and SIGINT (Ctrl-C)
# then quit it as closing its window does: exit status 0, its settings saved with
# the plug-in's state and the user's last change, the client gone.
# Usage: standalone_jack_test.sh <path of the standalone program>
set -euo pipefail
source "$(dirname "$0")/../common/session.sh"
kq_isolate "$@"
program="$1"
# Without a display of its own the test makes one (room for the strip's editor), with a
# window manager.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi
work="$(mktemp -d)"
server="kqtest$$"
pids=()
cleanup()
{
    # Each helper runs in a process group of its own: end the whole group, so no
    # program outlives the test (xvfb-run does not pass signals on to its child).
    # The server gets time to end by itself: one killed outright leaves its entry in JACK's
    # registry of servers, and a machine with eight such entries starts no JACK server at all.
    for p in "${pids[@]}"; do kill -TERM -- "-$p" 2>/dev/null || true; done
    for _ in $(seq 1 50); do
        alive=0
        for p in "${pids[@]}"; do kill -0 -- "-$p" 2>/dev/null && alive=1; done
        [ "$alive" = 0 ] && break
        sleep 0.1
    done
    for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME/.config"
kq_channel_on_jack

setsid jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null

if [ -z "$(pgrep -u "$(id -u)" -x openbox || true)" ] && command -v openbox >/dev/null; then
    setsid openbox >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.5
fi

settings="$HOME/.config/KQ-Console 52 Channel.settings"

# The value of a parameter in the plug-in's state as the standalone saved it: base64 of JUCE's
# own alphabet (the bits of the block from the lowest up) around the XML of the state.
saved_value()
{
    python3 - "$settings" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
found = [v.get("val") for v in ET.parse(sys.argv[1]).getroot().iter("VALUE") if v.get("name") == "filterState"]
if not found:
    sys.exit("no filterState")
size, chars = found[0].split(".", 1)
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = 0
for i, c in enumerate(chars):
    bits |= table.index(c) << (6 * i)
block = bits.to_bytes(int(size) + 1, "little")[:int(size)]
length = int.from_bytes(block[4:8], "little")
state = ET.fromstring(block[8:8 + length].rstrip(b"\0"))
print("%g" % float(next(p.get("value") for p in state.iter("PARAM") if p.get("id") == sys.argv[2])))
PY
}

# SIGTERM and SIGINT (Ctrl-C in the terminal that started it) each end a run in which the user
# switched the EQ in with a click: both quit as closing the window does.
for signal in TERM INT; do
    setsid "$program" >"$work/program.log" 2>&1 &
    app=$!
    pids+=($app)

    for _ in $(seq 1 100); do
        if jack_lsp 2>/dev/null | grep -q "^KQ-Console 52 Channel:"; then
            break
        fi
        sleep 0.2
    done
    ports="$(jack_lsp 2>/dev/null | grep "^KQ-Console 52 Channel:" || true)"
    if [ -z "$ports" ]; then
        echo "the standalone did not open a JACK client"
        cat "$work/program.log"
        exit 1
    fi
    echo "$ports"
    inputs="$(echo "$ports" | grep -c -i "in" || true)"
    outputs="$(echo "$ports" | grep -c -i "out" || true)"
    [ "$inputs" -ge 1 ] && [ "$outputs" -ge 1 ] || { echo "expected input and output ports"; exit 1; }

    # Its window holds the strip's editor at full size, inside JUCE's frame.
    window="$(kq_window "KQ-Console 52 Channel" 30 "$app")"
    [ -n "$window" ] || { echo "the standalone opened no window"; cat "$work/program.log"; exit 1; }
    # The window maps before the editor sizes it (at 128 x 128 on a slow machine or a sanitizer
    # build): its size is read until it holds the editor.
    for _ in $(seq 1 100); do
        read -r width height < <(xwininfo -id "$window" 2>/dev/null | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w + 0, h + 0 }')
        [ "$width" -ge 1180 ] && [ "$height" -ge 740 ] && break
        sleep 0.2
    done
    [ "$width" -ge 1180 ] && [ "$height" -ge 740 ] || { echo "window of ${width}x${height}: not the editor"; exit 1; }
    echo "editor window ${width}x${height}: ok"

    # It keeps running on the server for a while: audio is being processed.
    sleep 2
    kill -0 "$app" || { echo "the standalone ended"; cat "$work/program.log"; exit 1; }
    jack_lsp 2>/dev/null | grep -q "^KQ-Console 52 Channel:" || { echo "the client left the server"; exit 1; }
    echo "standalone on JACK: ok"

    # A click on "EQ In" (796, 66, 92 x 24 in the editor), which sits at the bottom of JUCE's
    # frame, inside its borders.
    border=$(( (width - 1180) / 2 ))
    top=$(( height - 740 - border ))
    xdotool mousemove --window "$window" $(( border + 842 )) $(( top + 78 )) click 1
    sleep 0.5

    kill "-$signal" "$app"
    status=0
    for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app" 2>/dev/null; then echo "the standalone did not quit on SIG$signal"; exit 1; fi
    wait "$app" || status=$?
    [ "$status" -eq 0 ] || { echo "SIG$signal: exit status $status"; cat "$work/program.log"; exit 1; }
    grep -q 'name="filterState"' "$settings" || { echo "SIG$signal: the plug-in's state was not saved"; cat "$settings"; exit 1; }
    grep -q 'deviceType="JACK"' "$settings" || { echo "SIG$signal: the audio set-up was lost"; cat "$settings"; exit 1; }
    eq="$(saved_value eq_on)"
    [ "$eq" = 1 ] || { echo "SIG$signal: the EQ switched in was saved as '$eq'"; exit 1; }
    if jack_lsp 2>/dev/null | grep -q "^KQ-Console 52 Channel:"; then echo "SIG$signal: the client stayed"; exit 1; fi
    echo "SIG$signal quits cleanly, the change saved: ok"

    # The next run starts from the defaults again.
    kq_channel_on_jack
done
