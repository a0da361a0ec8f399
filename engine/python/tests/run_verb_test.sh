#!/usr/bin/env bash
# `telvo-diru run` end to end on a .csv book: output, --save (CSV and Excel), and a failing script.
set -euo pipefail
bin="$1"
data="$(dirname "$0")/data"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

got="$("$bin" run "$data/kitap.csv" "$data/toplam.py" --save "$out/sonuc.csv")"
expected=$'toplam: 7\nkdv: [[0.6000000000000001], [0.8]]'
[[ "$got" == "$expected" ]] || { echo "stdout: [$got] expected [$expected]"; exit 1; }
grep -q "Kdv" "$out/sonuc.csv" || { echo "saved file lacks the new column"; cat "$out/sonuc.csv"; exit 1; }

# Excel files too; the name's extension decides whether the file is macro-enabled.
"$bin" run "$data/kitap.csv" "$data/toplam.py" --save "$out/sonuc.xlsx" > /dev/null
"$bin" run "$data/kitap.csv" "$data/toplam.py" --save "$out/sonuc.xlsm" > /dev/null
for f in sonuc.xlsx sonuc.xlsm; do
  unzip -p "$out/$f" xl/sharedStrings.xml | grep -q "Kdv" || { echo "$f lacks the new column"; exit 1; }
done
unzip -p "$out/sonuc.xlsx" '\[Content_Types\].xml' | grep -q "sheet.main+xml" || { echo "sonuc.xlsx is not a plain workbook"; exit 1; }
unzip -p "$out/sonuc.xlsm" '\[Content_Types\].xml' | grep -q "macroEnabled.main+xml" || { echo "sonuc.xlsm is not macro-enabled"; exit 1; }

set +e
"$bin" run "$data/kitap.csv" "$data/hatali.py" > "$out/stdout" 2> "$out/stderr"
rc=$?
set -e
[[ $rc -ne 0 ]] || { echo "a failing script must exit non-zero"; exit 1; }
[[ "$(cat "$out/stdout")" == "önce" ]] || { echo "stdout: $(cat "$out/stdout")"; exit 1; }
expected_err=$'Traceback (most recent call last):\n  betik, satır 3\n    telvo.tablo().sayfa("Yok").oku("A1")\ntelvo.TelvoHatasi: sheet_not_found: Sayfa yok: Yok'
[[ "$(cat "$out/stderr")" == "$expected_err" ]] || { echo "stderr: $(cat "$out/stderr")"; exit 1; }

# --timeout stops an endless macro the way the stop button does.
printf 'print("başladı", flush=True)\nwhile True:\n    pass\n' > "$out/sonsuz.py"
set +e
timeout 60 "$bin" run "$data/kitap.csv" "$out/sonsuz.py" --timeout 2 > "$out/stdout" 2> "$out/stderr"
rc=$?
set -e
[[ $rc -eq 1 ]] || { echo "an endless script under --timeout must end with 1, got $rc"; exit 1; }
[[ "$(cat "$out/stderr")" == "Betik durduruldu." ]] || { echo "stderr: $(cat "$out/stderr")"; exit 1; }
echo ok
