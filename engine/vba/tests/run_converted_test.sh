#!/usr/bin/env bash
# A module converted by rule (the script the converter's test pins) runs in the Python worker:
# it reads column A, writes A plus 20 % into column B through its cell function, and prints.
set -euo pipefail
bin="$1"
data="$(dirname "$0")/data"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

got="$("$bin" run "$data/hesap.csv" "$data/hesap_converted.py" --save "$out/sonuc.csv")"
[[ "$got" == "Bitti" ]] || { echo "stdout: [$got]"; exit 1; }
values="$("$bin" values "$out/sonuc.csv")"
expected=$'100;120\n200;240\n300;360'
[[ "$values" == "$expected" ]] || { echo "values: [$values] expected [$expected]"; exit 1; }
echo ok
