#!/bin/sh
# Builds the console link's libFuzzer target with clang in its own build folder and
# runs it for a bounded time. Usage: tests/link/run_fuzz.sh [build-folder] [seconds]
set -eu

src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$src/../build-fuzz"}
seconds=${2:-30}

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKQ_BUILD_FUZZ=ON -DKQ_BUILD_BENCH=OFF
cmake --build "$build" --target kq_link_fuzz -j"${JOBS:-6}"

# A few well-formed messages to start from (bodies exactly as JUCE writes them).
corpus="$build/link-fuzz-corpus"
mkdir -p "$corpus"
printf 'regen\000\000\000' > "$corpus/regen"
printf 'solocut\000\001\001v\000\001\002\000' > "$corpus/solocut"
printf 'set\000\001\002gain\000\001\011\004\000\000\000\000\000\000\340\077g\000\001\001\002\000' > "$corpus/set"
printf 'gesture\000\001\002id\000\001\006\005gain\000begin\000\001\001\002\000' > "$corpus/gesture"
printf 'count\000\001\001n\000\001\005\001\003\000\000\000\000' > "$corpus/count"
printf 'newid\000\001\001id\000\001\042\0050123456789abcdef0123456789abcdef\000\000' > "$corpus/newid"

# Leak checking is off: JUCE keeps process-wide singletons until exit.
"$build/tests/link/kq_link_fuzz" -max_total_time="$seconds" -max_len=70000 -rss_limit_mb=2048 \
    -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$build/" "$corpus"
