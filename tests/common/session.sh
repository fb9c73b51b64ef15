# Helpers for scripts that run the real programs on a virtual display and a dummy JACK
# server (screenshots.sh, editor_cpu.sh, the standalone's JACK test). After kq_begin every
# program starts in a process group of its own and is ended with its group when the script
# exits, so nothing outlives it.

# kq_begin: a work folder for the programs' logs, and the clean-up at exit.
kq_begin()
{
    kq_pids=()
    kq_work="$(mktemp -d)"
    trap kq_cleanup EXIT
}

kq_cleanup()
{
    # The JACK server last, and given time to leave the machine's registry.
    local p
    for p in "${kq_pids[@]}"; do [ "$p" = "${kq_jack:-}" ] || kill -TERM -- "-$p" 2>/dev/null || true; done
    sleep 0.5
    if [ -n "${kq_jack:-}" ]; then
        kill -TERM -- "-$kq_jack" 2>/dev/null || true
        ( sleep 3; kill -KILL -- "-$kq_jack" 2>/dev/null ) &
        wait "$kq_jack" 2>/dev/null || true
    fi
    for p in "${kq_pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${KQ_KEEP_LOGS:-}" ] && echo "logs in $kq_work" || rm -rf "$kq_work"
}

# kq_alive pid: the process runs (and has not just ended, waiting to be reaped).
kq_alive()
{
    local state
    state="$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d ' ' -f 1)"
    [ -n "$state" ] && [ "$state" != Z ]
}

# kq_spawn name command...: starts a program in its own process group, its output in the
# work folder; the group's id is in kq_last.
kq_spawn()
{
    local name="$1"; shift
    setsid "$@" >"$kq_work/$name.log" 2>&1 &
    kq_last=$!
    kq_pids+=("$kq_last")
}

# A home of its own: fresh preferences and settings, whatever the user's are.
kq_private_home()
{
    export HOME="$kq_work/home"
    mkdir -p "$HOME/.config/KQ-Console 52"
}

# kq_prefs theme mono layout analyzer: the shared preferences every program polls.
kq_prefs()
{
    cat > "$HOME/.config/KQ-Console 52/settings.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<KQC52 theme="$1" mono="$2" layout="$3" analyzer="$4"/>
XML
}

# The Channel standalone's audio settings: JACK, 48 kHz, 256 samples, ports connected, and
# its input heard (the standalone mutes it by default, against feedback through speakers).
kq_channel_on_jack()
{
    cat > "$HOME/.config/KQ-Console 52 Channel.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="Auto-connect ON"
                 audioInputDeviceName="Auto-connect ON" audioDeviceRate="48000.0"
                 audioDeviceBufferSize="256"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML
}

# Names of JACK servers that registered on this machine and died without leaving: the registry
# holds eight servers, and a name is reclaimed only by a server that takes it again.
kq_stale_jack_names()
{
    local registry=/dev/shm/jack-shm-registry i pid name
    [ -r "$registry" ] || return 0
    for i in $(seq 0 7); do
        pid="$(od -An -t d4 -j $(( 24 + 264 * i )) -N 4 "$registry" | tr -d ' ')"
        name="$(dd if="$registry" bs=1 skip=$(( 28 + 264 * i )) count=256 2>/dev/null | tr -d '\0')"
        name="${name#jack-*:}"
        name="${name%:}"
        if [ -n "$name" ] && [ "${pid:-0}" -gt 0 ] && [ ! -d "/proc/$pid" ]; then
            echo "$name"
        fi
    done
}

# A dummy JACK server of this script's own. When the registry is full of dead servers, one of
# their names is taken; a server that is found running but is not ours (its name was taken by
# another script at the same moment) does not count.
kq_start_jack()
{
    export JACK_NO_AUDIO_RESERVATION=1
    local name
    for name in "kq-$(basename "$0" .sh)-$$" $(kq_stale_jack_names); do
        export JACK_DEFAULT_SERVER="$name"
        kq_spawn jackd jackd --no-realtime -n "$name" -d dummy -r 48000 -p 256
        kq_jack="$kq_last"
        if jack_wait -w -t 5 >/dev/null 2>&1 && kq_alive "$kq_jack"; then
            return 0
        fi
        kill -TERM -- "-$kq_last" 2>/dev/null || true
        kq_jack=""
    done
    echo "no JACK server"; cat "$kq_work/jackd.log"; return 1
}

# kq_connect from to: every output port of one client to the input ports of another, in turn.
kq_connect()
{
    local outputs inputs i=0
    mapfile -t outputs < <(kq_ports "$1" output)
    mapfile -t inputs < <(kq_ports "$2" input)
    [ "${#outputs[@]}" -gt 0 ] && [ "${#inputs[@]}" -gt 0 ] || { echo "no ports to connect $1 to $2"; return 0; }
    for port in "${inputs[@]}"; do
        jack_connect "${outputs[$(( i % ${#outputs[@]} ))]}" "$port" || echo "could not connect $port"
        i=$(( i + 1 ))
    done
}

# kq_ports client input|output: the client's audio ports of that direction.
kq_ports()
{
    jack_lsp -p 2>/dev/null | awk -v c="$1:" -v d="$2" \
        'index($0, c) == 1 { name = $0; getline; if (index($0, d)) print name }'
}

# kq_wait_client client: waits until the client has ports on the server.
kq_wait_client()
{
    for _ in $(seq 1 100); do
        [ -n "$(kq_ports "$1" put)" ] && return 0
        sleep 0.2
    done
    echo "$1 did not join the JACK server"; return 1
}

# kq_tone_into client: a sine generator on the server, playing into the client's inputs.
kq_tone_into()
{
    kq_spawn tone jack_simple_client
    kq_wait_client jack_simple_client
    kq_connect jack_simple_client "$1"
}

# kq_cpu_ticks pid [tid]: user plus system time of a process (or of one of its threads) in
# clock ticks. The command name in parentheses may hold spaces, so fields count after it.
kq_cpu_ticks()
{
    local stat="/proc/$1/stat"
    [ -n "${2:-}" ] && stat="/proc/$1/task/$2/stat"
    sed 's/.*) //' "$stat" | awk '{ print $12 + $13 }'
}

# kq_window title [seconds] [pid]: the id of the first top-level window with that exact title,
# of that process when a pid is given. Tests share one display, and the Channel's standalone
# and a host showing the Channel's editor give their windows the same title.
kq_window()
{
    local title="$1" wait="${2:-20}" pid="${3:-}" id="" candidate
    for _ in $(seq 1 $(( wait * 5 ))); do
        for candidate in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\": (" | awk '{ print $1 }' || true); do
            if [ -z "$pid" ] || [ "$(xprop -id "$candidate" _NET_WM_PID 2>/dev/null | awk '{ print $3 }')" = "$pid" ]; then
                id="$candidate"
                break
            fi
        done
        [ -n "$id" ] && break
        sleep 0.2
    done
    echo "$id"
}

# kq_place window-id x y: moves a window (and its frame) to a place of the screen.
kq_place()
{
    xdotool windowmove --sync "$1" "$2" "$3" 2>/dev/null || xdotool windowmove "$1" "$2" "$3"
}

# kq_shot window-id file.png: the window with its frame as a PNG.
kq_shot()
{
    xwd -silent -frame -id "$1" | xwdtopnm 2>/dev/null | pnmtopng > "$2"
}

# kq_program folder name: the built program of that name under the build folder.
kq_program()
{
    find "$1" -type f -name "$2" -perm -u+x 2>/dev/null | head -n 1
}

# kq_channel_program build: the Channel standalone of a build folder.
kq_channel_program()
{
    find "$1/strip_editor" -path '*Standalone/KQ-Console 52 Channel' -type f | head -n 1
}

# kq_channel_session: a home of its own with the preferences of the pictures and measurements
# (dark, section colours, full layout, analyser on input and output), the Channel standalone set
# to play on JACK, a window manager and a JACK server.
kq_channel_session()
{
    kq_begin
    kq_private_home
    kq_prefs 2 0 1 0
    kq_channel_on_jack
    kq_spawn openbox openbox
    sleep 1
    kq_start_jack
}

# kq_isolate "$@" (before anything starts): where the machine allows it, runs the script again
# with a /dev/shm, a /var/tmp and a loopback of its own. Its JACK server, the plug-ins' power rail
# and their console links then meet no other program or test run: a desk running on the machine
# would otherwise take the plug-ins' links, and the port and single-instance lock (in /var/tmp)
# of a desk the script starts.
kq_isolate()
{
    if [ -z "${KQ_ISOLATED:-}" ] && unshare -m -n --fork true 2>/dev/null; then
        export KQ_ISOLATED=1
        exec unshare -m -n --fork bash -c \
            'mount -t tmpfs tmpfs /dev/shm && mount -t tmpfs tmpfs /var/tmp && { ip link set lo up 2>/dev/null || true; } && exec bash "$@"' \
            bash "$0" "$@"
    fi
}

# kq_mixbus_lv2 build: the Mix Bus's LV2 folder (the bundle's parent) of a build folder.
kq_mixbus_lv2()
{
    dirname "$(find "$1/mixbus" -type d -name 'KQ-Console 52 Mix Bus.lv2' | head -n 1)"
}
