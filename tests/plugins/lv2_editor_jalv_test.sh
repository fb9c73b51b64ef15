#!/usr/bin/env bash
# A plug-in's LV2 editor in a real LV2 host: jalv.gtk3 on a dummy JACK server embeds the
# plug-in's X11 window through suil. Inside jalv's window there must be the plug-in's editor at
# its nominal size, not jalv's generic controls; it stays open while audio runs and closes with
# the host.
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
