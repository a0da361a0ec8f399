#!/usr/bin/env bash
# Builds the bridge's fuzz targets with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs each for SECONDS over its seed corpus:
#   message_fuzz  one WebSocket text message through the bridge protocol
#   framing_fuzz  the script worker's length-prefixed frames
#   engine/bridge/fuzz/build.sh [BUILD_DIR] [SECONDS] [TARGET]
# Only the code under test and Boost.JSON are compiled here; nothing else of
# the engine is linked. Findings land in BUILD_DIR/bridge-fuzz/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build}
seconds=${2:-0}
only=${3:-}
mkdir -p "$build/bridge-fuzz/obj"
out=$(cd "$build/bridge-fuzz" && pwd)
sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$root/engine" "${sanitize[@]}")

compile() {  # source object
  if [[ ! -f $2 || $1 -nt $2 || $root/engine/bridge/protocol.hpp -nt $2 || $root/engine/python/framing.hpp -nt $2 || $root/engine/base/json_text.hpp -nt $2 ]]; then
    clang++ "${flags[@]}" -fsanitize=fuzzer-no-link -c "$1" -o "$2"
  fi
}
compile "$here/json_src.cpp" "$out/obj/json_src.o"
compile "$root/engine/base/log.cpp" "$out/obj/log.o"
compile "$root/engine/base/json_text.cpp" "$out/obj/json_text.o"
compile "$root/engine/bridge/protocol.cpp" "$out/obj/protocol.o"
compile "$root/engine/python/framing.cpp" "$out/obj/framing.o"
clang++ "${flags[@]}" -fsanitize=fuzzer "$here/message_fuzz.cpp" "$out/obj/protocol.o" "$out/obj/log.o" "$out/obj/json_text.o" "$out/obj/json_src.o" \
  -lpthread -o "$out/message_fuzz"
clang++ "${flags[@]}" -fsanitize=fuzzer "$here/framing_fuzz.cpp" "$out/obj/framing.o" "$out/obj/json_text.o" "$out/obj/json_src.o" \
  -lpthread -o "$out/framing_fuzz"
echo "built $out/message_fuzz $out/framing_fuzz"

if [[ $seconds -gt 0 ]]; then
  for target in message framing; do
    [[ -n $only && $only != "$target" ]] && continue
    # The working corpus grows in the build folder; the seeds stay as committed.
    mkdir -p "$out/corpus-$target" "$out/findings-$target"
    (cd "$out/findings-$target" &&
      "$out/${target}_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len=65536 -timeout=10 \
        -print_final_stats=1 "$out/corpus-$target" "$here/corpus/$target")
  done
fi
