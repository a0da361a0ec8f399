#!/usr/bin/env bash
# What the user runs, beside the floor measured in the same run: the real
# executable's verbs on the shared workloads W1 (2,000,000 values) and W2
# (400,000 formulas), and on S1 (one formula spilling 100,000 rows), medians
# of a few runs, wall time and peak resident memory. The floors: inflating W1's sheet part plus one streaming XML pass
# (expat) for reading, DEFLATE level 6 of the same part (gzip -6) for writing.
#
#   bench/user_path.sh [WORKDIR]        (RUNS=5 to take more runs; APP=1 adds the app)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${TELVO_BIN:-$root/build/desktop/telvo-diru}"
work="${1:-${TMPDIR:-/tmp}/telvo-user-path}"
runs="${RUNS:-3}"
gen="${GEN:-$root/../shared/bench/gen.py}"
py=/usr/bin/python3
[ -x "$bin" ] || { echo "no executable at $bin (scripts/build first)" >&2; exit 1; }
mkdir -p "$work"
if [ ! -f "$work/W1.xlsx" ] || [ ! -f "$work/W2.xlsx" ]; then
  echo "generating W1 and W2 into $work …" >&2
  "$py" "$gen" --out "$work" --only W1,W2 >/dev/null
fi
# S1: one formula whose array result spills over 100,000 rows.
[ -f "$work/S1.xlsx" ] || "$py" "$root/bench/spill_book.py" "$work/S1.xlsx" 100000
cd "$work"
: > empty.py

# "seconds kilobytes" of one run of a command (its output discarded).
measure() { /usr/bin/time -f "%e %M" -o .time "$@" >/dev/null 2>.stderr || { cat .stderr >&2; exit 1; }; cat .time; }
# Median wall time and the peak memory of that run, over $runs runs.
median() {
  local out=()
  for ((i = 0; i < runs; i++)); do out+=("$(measure "$@")"); done
  printf '%s\n' "${out[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}
floor_read() { bash -c "unzip -p W1.xlsx xl/worksheets/sheet1.xml | $py -c 'import sys, xml.parsers.expat as e; p = e.ParserCreate(); p.ParseFile(sys.stdin.buffer)'"; }
floor_write() { bash -c "unzip -p W1.xlsx xl/worksheets/sheet1.xml | gzip -6 > /dev/null"; }
export -f floor_read floor_write
export py

read -r fr _ < <(median bash -c floor_read)
read -r fw _ < <(median bash -c floor_write)
row() {  # label, goal text, floor seconds (or -), command…
  local label="$1" goal="$2" floor="$3"; shift 3
  read -r s kb < <(median "$@")
  local ratio="-"
  [ "$floor" != "-" ] && ratio="$(awk -v a="$s" -v b="$floor" 'BEGIN { printf "%.2f×", a / b }')"
  printf '| %-34s | %6.2f s | %5d MB | %-8s | %-28s |\n' "$label" "$s" "$((kb / 1024))" "$ratio" "$goal"
}
echo "floors: read (inflate + expat pass) ${fr} s · write (DEFLATE level 6 of the sheet part) ${fw} s · ${runs} runs, medians"
echo
printf '| %-34s | %8s | %8s | %-8s | %-28s |\n' "what the user runs" "time" "peak" "/floor" "goal"
printf '|%s|%s|%s|%s|%s|\n' "------------------------------------" "----------" "----------" "----------" "------------------------------"
row "convert W1.xlsx out.csv" "≤ 1.5× read floor, ≤ 200 MB" "$fr" "$bin" convert W1.xlsx out.csv
row "convert W1.xlsx out.xlsx" "≤ 1.5× write floor" "$fw" "$bin" convert W1.xlsx out.xlsx
row "run W1.xlsx empty.py" "≤ 1.5 s" "-" "$bin" run W1.xlsx empty.py
row "values W2.xlsx" "≤ 1.0 s" "-" "$bin" values W2.xlsx
row "values S1.xlsx" "(100,000 rows spilled)" "-" "$bin" values S1.xlsx
row "convert W1.xlsx out.telvo" "(native writer)" "-" "$bin" convert W1.xlsx out.telvo
row "convert out.telvo out2.csv" "(native reader)" "-" "$bin" convert out.telvo out2.csv
if [ "${APP:-0}" = 1 ]; then
  echo
  node "$root/bench/ui_open_bench.mjs" "$work/W1.xlsx"
fi
