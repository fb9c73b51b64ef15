#!/usr/bin/env bash
# The Channel's LV2 editor in a real LV2 host: jalv.gtk3 on a dummy JACK server embeds the
# plug-in's X11 window through suil. Inside jalv's window there must be the strip's editor at
# its full size (1180 x 740), not jalv's generic controls.
# Usage: lv2_editor_jalv_test.sh <LV2 folder> <plug-in URI> <plug-in name>
set -euo pipefail
source "$(dirname "$0")/../../tools/session.sh"
bundles="$1"
uri="$2"
name="$3"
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

window="$(kq_window "$name" 30)"
[ -n "$window" ] || { echo "jalv opened no window"; cat "$kq_work/jalv.log"; exit 1; }

editor=""
for _ in $(seq 1 100); do
    if xwininfo -tree -id "$window" 2>/dev/null | grep -E -q '[[:space:]]1180x740\+'; then
        editor=yes
        break
    fi
    sleep 0.2
done
if [ -z "$editor" ]; then
    echo "no 1180x740 editor inside jalv's window"
    xwininfo -tree -id "$window" 2>/dev/null | head -20 || true
    cat "$kq_work/jalv.log"
    exit 1
fi

kq_wait_client "$name"

# It keeps running with its editor open.
sleep 2
kq_alive "$jalv" || { echo "jalv ended"; cat "$kq_work/jalv.log"; exit 1; }
echo "LV2 editor in jalv.gtk3: ok"
