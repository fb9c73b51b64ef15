#!/usr/bin/env bash
# A plug-in's LV2 editor in a real LV2 host: jalv.gtk3 on a dummy JACK server embeds the
# plug-in's X11 window through suil. Inside jalv's window there must be the plug-in's editor at
# its nominal size, not jalv's generic controls. Resized wider, taller, larger and smaller than the
# editor's limits, jalv's window shows the whole panel at the largest size of its aspect that fits,
# in the top left corner on black. It stays open while audio runs and closes with the host.
# jalv keeps its window at least as large as the editor first asked, so the editor keeps its
# nominal layout, whose limits end at 1.6 times its size.
# Usage: lv2_editor_jalv_test.sh <LV2 folder> <plug-in URI> <plug-in name> <editor size, e.g. 900x650>
set -euo pipefail
source "$(dirname "$0")/../common/session.sh"
kq_isolate "$@"
bundles="$1"
uri="$2"
name="$3"
size="$4"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi

kq_begin
kq_private_home
if [ -z "$(pgrep -u "$(id -u)" -x openbox || true)" ] && command -v openbox >/dev/null; then
    kq_spawn openbox openbox
    sleep 0.5
fi
kq_start_jack

export LV2_PATH="$bundles"
kq_spawn jalv jalv.gtk3 "$uri"
jalv=$kq_last

window="$(kq_window "$name" 30 "$jalv")"
[ -n "$window" ] || { echo "jalv opened no window"; cat "$kq_work/jalv.log"; exit 1; }

editor=""
for _ in $(seq 1 100); do
    # Read the whole tree first: grep -q ending the pipe early would fail it under pipefail.
    tree="$(xwininfo -tree -id "$window" 2>/dev/null || true)"
    if echo "$tree" | grep -E -q "[[:space:]]${size}\+"; then
        editor=yes
        break
    fi
    sleep 0.2
done
if [ -z "$editor" ]; then
    echo "no $size editor inside jalv's window"
    echo "$tree" | head -20
    cat "$kq_work/jalv.log"
    exit 1
fi

kq_wait_client "$name"

# The panel inside the plug-in's own window (the one jalv's GTK window holds), found by its pixels:
# the wrapper paints the rest black.
inner_window()
{
    xwininfo -tree -id "$window" | grep -E '^[[:space:]]+0x' | grep -A1 -F '"jalv.gtk3": (' | tail -1 | awk '{ print $1 }'
}

panel_check()
{
    local asked="$1" inner
    inner="$(inner_window)"
    xwd -silent -id "$inner" | python3 -c '
import struct, sys
asked, nominal = sys.argv[1:3]
data = sys.stdin.buffer.read()
h = struct.unpack(">25I", data[:100])
header, width, height, order, bpp, line, ncolors = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
if bpp != 32:
    sys.exit("unexpected xwd format: %d bits per pixel" % bpp)
pixels = data[header + 12 * ncolors:]
colour = 0 if order == 0 else 1   # where the three colour bytes of a pixel start
left, top, right, bottom = width, height, -1, -1
for y in range(height):
    row = pixels[y * line : y * line + 4 * width]
    lit = [x for x in range(width) if row[4 * x + colour : 4 * x + colour + 3] != b"\0\0\0"]
    if lit:
        left, right = min(left, lit[0]), max(right, lit[-1])
        top, bottom = min(top, y), max(bottom, y)
if right < 0:
    sys.exit("%s: no panel in the %dx%d window" % (asked, width, height))
w, h = right - left + 1, bottom - top + 1
found = "%s: the %dx%d window shows the panel at %d,%d %dx%d" % (asked, width, height, left, top, w, h)
nominal_w, nominal_h = (int(v) for v in nominal.split("x"))
aspect = nominal_w / nominal_h
largest = min(nominal_w * 8 // 5, width, int(height * aspect))
if (left, top) != (0, 0) or abs(w / h - aspect) > 0.01 or w < largest - 2:
    sys.exit(found + ": not the whole panel at the largest size that fits, in the top left corner")
print(found)
' "$asked" "$size"
}

# A loaded machine may take a while to carry the resize through GTK, suil and the plug-in.
for asked in 1590x935 1300x650 700x1000 420x280 "$size"; do
    xdotool windowsize "$window" "${asked%x*}" "${asked#*x}"
    # First the plug-in's window settles at its new size (the same for a second), then its
    # panel may still be repainting.
    before=""
    for _ in $(seq 1 20); do
        sleep 0.5
        now="$(xwininfo -id "$(inner_window)" | grep -E 'Width|Height' | tr -d ' \n')"
        [ "$now" = "$before" ] && break
        before="$now"
    done
    for attempt in $(seq 1 10); do
        sleep 0.5
        result="$(panel_check "$asked" 2>&1)" && break
        [ "$attempt" -lt 10 ] || { echo "$result"; exit 1; }
    done
    echo "$result"
done

# It keeps running with its editor open, then closes with the host.
sleep 2
kq_alive "$jalv" || { echo "jalv ended"; cat "$kq_work/jalv.log"; exit 1; }
kill -TERM -- "-$jalv"
for _ in $(seq 1 50); do
    kq_alive "$jalv" || break
    sleep 0.1
done
kq_alive "$jalv" && { echo "jalv did not close"; exit 1; }
if grep -q -i "segmentation\|assertion\|aborted" "$kq_work/jalv.log"; then
    echo "jalv reported a failure"; cat "$kq_work/jalv.log"; exit 1
fi
echo "LV2 editor in jalv.gtk3: ok"
