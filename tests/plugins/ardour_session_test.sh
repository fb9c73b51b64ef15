#!/usr/bin/env bash
# A session in a real DAW reopens as it was saved: Ardour 7 run headless (ardour7-lua
# with its dummy audio backend playing a 1 kHz sine) gets a stereo track per plug-in and
# format, the Channel's program "Voce" chosen and then values set on every plug-in through
# the host's controls; the session is saved, then reopened in a new process.
# Checked: every control of the VST3 plug-ins reads the same in the host as before; the
# Channel keeps the values set after its program (the program is not applied again); the
# plug-ins' own saved states are the same before and after; the level through each track
# is the same within 0.1 dB.
# (Headless Ardour does not take LV2 property values from a plug-in, so the LV2 controls are
# checked through the plug-ins' saved states and the level.)
# Usage: ardour_session_test.sh <Channel artefacts folder> <Mix Bus artefacts folder>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
channel="$(realpath "$1")" bus="$(realpath "$2")"
command -v ardour7-lua >/dev/null || { echo "ardour7-lua is not installed"; exit 1; }

work="$(mktemp -d)"
trap '[ -n "${KQ_KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.config/ardour7" "$HOME/.vst3" "$HOME/.lv2"
# The dummy backend is offered only when the configuration says so.
cat > "$HOME/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
ln -s "$channel/VST3/KQ-Console 52 Channel.vst3" "$bus/VST3/KQ-Console 52 Mix Bus.vst3" "$HOME/.vst3/"
ln -s "$channel/LV2/KQ-Console 52 Channel.lv2" "$bus/LV2/KQ-Console 52 Mix Bus.lv2" "$HOME/.lv2/"
# Ardour knows VST3 plug-ins from its scanner's cache, which it takes only when it is newer
# than the plug-in: a plug-in built in this very second would be ignored.
sleep 1
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME"/.vst3/*.vst3 >"$work/scan.log" 2>&1 \
    || { cat "$work/scan.log"; exit 1; }

session="$work/session"
pass()
{
    KQ_MODE="$1" KQ_SESSION="$session" KQ_RESULT="$work/$1.txt" \
        timeout 120 ardour7-lua "$here/ardour_session.lua" >"$work/$1.log" 2>&1 || true
    if grep -q "^Error" "$work/$1.log" || [ ! -s "$work/$1.txt" ]; then
        echo "the $1 pass failed:"; cat "$work/$1.log"; exit 1
    fi
}
pass save
cp "$session/kq.ardour" "$work/saved.ardour"
pass reopen

fail=0
value() { awk -F'\t' -v t="$1" -v c="$2" '$1 == t && $2 == c { print $3 }' "$work/$3.txt"; }
near() { awk -v a="$1" -v b="$2" -v tol="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a != "" && b != "" && d <= tol) }'; }

# What was set reads as set before saving, in the host (VST3 normalised, LV2 in plain units).
while IFS='|' read -r track control expected; do
    near "$(value "$track" "$control" save)" "$expected" 1e-4 \
        || { echo "$track $control: set $expected, host reads $(value "$track" "$control" save)"; fail=1; }
done <<LIST
Channel VST3|DYN Comp Threshold|0.166667
Channel VST3|CHR Engine|1
Channel VST3|OUT Fader|0.5
Channel LV2|c_thr|-5
Channel LV2|ch_engine|2
Mix Bus VST3|BUS Comp In|1
Mix Bus VST3|SUM Noise|0
Mix Bus LV2|c_thr|2
LIST

# Every VST3 control reads the same after the reopen (the meters move with the audio).
while IFS=$'\t' read -r track control saved; do
    case "$track" in *VST3) ;; *) continue ;; esac
    case "$control" in METER*|level) continue ;; esac
    again="$(value "$track" "$control" reopen)"
    near "$saved" "$again" 1e-4 || { echo "$track $control: saved $saved, reopened $again"; fail=1; }
done <"$work/save.txt"

# The level through every track is the same.
for track in "Channel VST3" "Channel LV2" "Mix Bus VST3" "Mix Bus LV2"; do
    a="$(value "$track" level save)" b="$(value "$track" level reopen)"
    near "$a" "$b" 0.1 || { echo "$track: level $a dB before, $b dB after"; fail=1; }
    echo "$track: $a dB before, $b dB after"
done

# The plug-ins hold what they saved: saved again after the reopen, their states are the same.
# (A VST3 state is compared without its console id, which a desk running on the machine may
# renew when the instances connect to it.)
chunks()
{
    grep -o '<chunk>[^<]*</chunk>' "$1" | sed 's/<[/]*chunk>//g' | while read -r chunk; do
        base64 -d <<<"$chunk" | LC_ALL=C sed 's/consoleId="[0-9a-f]*"//g' | md5sum
    done
}
[ "$(chunks "$work/saved.ardour")" = "$(chunks "$session/kq.ardour")" ] && [ "$(chunks "$session/kq.ardour" | wc -l)" = 2 ] \
    || { echo "a VST3 plug-in's state differs after the reopen"; fail=1; }
# Ardour writes an LV2 plug-in's state anew only when it differs from the last one it wrote.
lv2states=0
for plugin in "$session"/plugins/*/; do
    states=("$plugin"state*/state.ttl)
    lv2states=$((lv2states + 1))
    [ "${#states[@]}" -eq 1 ] || cmp -s "${states[0]}" "${states[-1]}" \
        || { echo "an LV2 plug-in's state differs after the reopen: $plugin"; fail=1; }
done
[ "$lv2states" = 2 ] || { echo "expected the states of two LV2 plug-ins, found $lv2states"; fail=1; }

[ "$fail" = 0 ] && echo "Ardour session: ok"
exit "$fail"
