#!/usr/bin/env bash
# Builds the formula fuzzer with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs it over the seed corpus.
#   engine/kit/formula/fuzz/build.sh [BUILD_DIR] [SECONDS]
# BUILD_DIR receives the objects, the binary and the working corpus (the
# kit, the formula engine, number formats and the Turkish locale are all
# instrumented, so nothing of a g++ build is linked). New inputs that reach
# new code stay in BUILD_DIR/formula-fuzz/corpus; findings are written there
# as crash-*, timeout-* or oom-* files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${2:-0}
out=$build/formula-fuzz
mkdir -p "$out/obj" "$out/corpus"
# FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION scales the engine's size limits down (limits.hpp).
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
       -I"$root/engine" $(pkg-config --cflags icu-uc icu-i18n))
sources=("$root"/engine/base/*.cpp "$root"/engine/kit/*.cpp "$root"/engine/kit/formula/*.cpp
         "$root"/engine/kit/formula/functions/*.cpp "$root"/engine/kit/numfmt/*.cpp "$root"/engine/locale/*.cpp)
# Any newer header rebuilds everything (no dependency tracking here).
# Objects built with other flags are built again.
if [[ "$(cat "$out/flags" 2>/dev/null)" != "${flags[*]}" ]]; then rm -f "$out"/obj/*.o; printf '%s' "${flags[*]}" > "$out/flags"; fi
newest_header=$(find "$root/engine/base" "$root/engine/kit" "$root/engine/locale" -name '*.hpp' -printf '%T@\n' | sort -n | tail -1)
objects=()
pending=()
for src in "${sources[@]}"; do
  rel=${src#"$root"/engine/}
  obj="$out/obj/${rel//\//_}.o"
  objects+=("$obj")
  if [[ ! -f $obj || $src -nt $obj ]] || (( $(printf '%.0f' "$newest_header") > $(stat -c %Y "$obj") )); then
    pending+=("$src:$obj")
  fi
done
# Two compilers at a time: the machines have two cores.
if (( ${#pending[@]} )); then
  printf '%s\n' "${pending[@]}" | xargs -P2 -I{} sh -c 'src=${1%%:*}; obj=${1#*:}; shift; exec "$@" -c "$src" -o "$obj"' _ {} clang++ "${flags[@]}"
fi
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined "$here/formula_fuzz.cpp" "${objects[@]}" \
  $(pkg-config --libs icu-uc icu-i18n) -lboost_json -lpthread -o "$out/formula_fuzz"
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true
echo "built $out/formula_fuzz"
if [[ $seconds -gt 0 ]]; then
  cd "$out"
  # The workbook and the engine live across inputs and keep what they cached
  # (interned texts, compiled programs): a leak check after every input that
  # allocated would cost more than the input, so leaks are not looked for.
  ./formula_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=20000 -timeout=20 \
    -detect_leaks=0 -dict="$here/formula.dict" -print_final_stats=1 corpus
fi
