#!/usr/bin/env bash
# Builds the number-format fuzzer with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs it over the seed corpus.
#   engine/kit/numfmt/fuzz/build.sh [BUILD_DIR] [SECONDS]
# BUILD_DIR receives the objects, the binary and the working corpus (the
# number-format engine is compiled here, instrumented; it needs nothing else
# of the kit). Findings are written to BUILD_DIR/numfmt-fuzz as crash-*,
# timeout-* or oom-* files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${2:-0}
out=$build/numfmt-fuzz
mkdir -p "$out/obj" "$out/corpus"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -I"$root/engine")
# Objects built with other flags are built again.
if [[ "$(cat "$out/flags" 2>/dev/null)" != "${flags[*]}" ]]; then rm -f "$out"/obj/*.o; printf '%s' "${flags[*]}" > "$out/flags"; fi
newest_header=$(find "$root/engine/kit/numfmt" -name '*.hpp' -printf '%T@\n' | sort -n | tail -1)
objects=()
for src in "$root"/engine/kit/numfmt/*.cpp; do
  obj="$out/obj/$(basename "${src%.cpp}").o"
  objects+=("$obj")
  if [[ ! -f $obj || $src -nt $obj ]] || (( $(printf '%.0f' "$newest_header") > $(stat -c %Y "$obj") )); then
    clang++ "${flags[@]}" -c "$src" -o "$obj"
  fi
done
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined "$here/numfmt_fuzz.cpp" "${objects[@]}" -lpthread -o "$out/numfmt_fuzz"
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true
echo "built $out/numfmt_fuzz"
if [[ $seconds -gt 0 ]]; then
  cd "$out"
  ./numfmt_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=4096 -timeout=20 \
    -dict="$here/numfmt.dict" -print_final_stats=1 corpus
fi
