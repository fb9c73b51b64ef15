#!/usr/bin/env bash
# The LV2 bundles describe themselves in a way LV2 hosts read: lilv finds each
# plug-in by its URI and reads its name, author, binary and ports; the meters
# are described as read-only.
# Usage: lv2_bundles_test.sh <folder holding the .lv2 bundles> <uri> <name> [<folder> <uri> <name> ...]
set -euo pipefail
paths=()
args=("$@")
for ((i = 0; i < ${#args[@]}; i += 3)); do paths+=("${args[i]}"); done
LV2_PATH="$(IFS=:; echo "${paths[*]}")"
export LV2_PATH
listed="$(lv2ls)"
for ((i = 0; i < ${#args[@]}; i += 3)); do
    uri="${args[i + 1]}" name="${args[i + 2]}"
    grep -qxF "$uri" <<<"$listed" || { echo "not listed: $uri"; echo "$listed"; exit 1; }
    info="$(lv2info "$uri")"
    grep -qE "^\s*Name:\s+$name\$" <<<"$info" || { echo "wrong name for $uri"; echo "$info" | head; exit 1; }
    grep -qE "^\s*Binary:\s+file://.*\.so\$" <<<"$info" || { echo "no binary for $uri"; exit 1; }
    grep -q "AudioPort" <<<"$info" || { echo "no audio ports for $uri"; exit 1; }
    # Who made it: an e-mail address of its own, not the path of the description file.
    grep -qE "^\s*Author:\s+KQ Studio\$" <<<"$info" || { echo "no author for $uri"; exit 1; }
    grep -qE "^\s*Author Email:\s+mailto:[^@ ]+@[^@ ]+\$" <<<"$info" \
        || { echo "wrong author e-mail for $uri"; grep "Author" <<<"$info"; exit 1; }
    grep -qE "^\s*Author Homepage:\s+https://kq-studio\.example\$" <<<"$info" \
        || { echo "wrong author homepage for $uri"; grep "Author" <<<"$info"; exit 1; }
    # The meters (parameters labelled "METER ...") are outputs: readable, never writable.
    ttl="$(find "${args[i]}" -path "*/$name.lv2/dsp.ttl" | head -n 1)"
    [ -f "$ttl" ] || { echo "no description for $uri in ${args[i]}"; exit 1; }
    awk '
        /^[^ \t@<]/ { subject = $1 }
        /^\trdfs:label "METER / { meters[subject] = 1 }
        /^\tpatch:(writable|readable)$/ { list = $1; next }
        list != "" { item = $1; if (list == "patch:writable") w[item] = 1; else r[item] = 1; if ($0 ~ /;$/) list = "" }
        END {
            for (m in meters) {
                n++
                if (m in w) { print "writable meter: " m; bad = 1 }
                if (!(m in r)) { print "meter not readable: " m; bad = 1 }
            }
            if (n == 0) { print "no meters described"; bad = 1 }
            exit bad
        }' "$ttl" || { echo "meters of $uri"; exit 1; }
    echo "$uri: ok"
done
