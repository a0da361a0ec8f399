#!/usr/bin/env bash
# Builds the import fuzzer with clang (libFuzzer + AddressSanitizer) and runs
# it over a seed corpus of small workbooks.
#   engine/excel/fuzz/build.sh [BUILD_DIR] [SECONDS]
# BUILD_DIR is a configured build of the engine whose kit, locale and base
# libraries are linked as they are (only the Excel code is instrumented).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build-excel}
seconds=${2:-0}
out=$build/excel-fuzz
mkdir -p "$out/obj" "$out/corpus"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address -I"$root/engine" $(pkg-config --cflags libzip libdeflate pugixml))
for src in "$root"/engine/excel/*.cpp; do
  obj="$out/obj/$(basename "${src%.cpp}").o"
  if [[ ! -f $obj || $src -nt $obj ]]; then clang++ "${flags[@]}" -c "$src" -o "$obj"; fi
done
clang++ "${flags[@]}" -fsanitize=fuzzer,address "$here/import_fuzz.cpp" "$out"/obj/*.o \
  "$build/engine/locale/libtelvo_locale.a" "$build/engine/kit/libtelvo_kit.a" "$build/engine/base/libtelvo_base.a" \
  $(pkg-config --libs libzip libdeflate pugixml icu-uc icu-i18n) -lboost_json -lpthread -o "$out/import_fuzz"
cp -n "$root"/engine/excel/tests/data/*.xls* "$out/corpus/" 2>/dev/null || true
echo "built $out/import_fuzz"
if [[ $seconds -gt 0 ]]; then
  cd "$out"
  ./import_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=65536 -timeout=20 corpus
fi
