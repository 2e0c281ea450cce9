#!/usr/bin/env bash
# Writes the seed corpus of the guess-reader fuzz target into
# tests/fuzz/corpus/: the committed initial guess, the layouts the reader
# accepts, and broken files it must reject; and that of the warm start's
# readers into tests/fuzz/corpus-warm-start/: the reference coefficient file,
# a run record's box, and broken ones.  The files are committed; run this
# again only to remake them (for example after the committed guess changes).
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
guess="$top/data/initguess2.csv"
out="$top/tests/fuzz/corpus"
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# Accepted layouts.
cp "$guess" real.csv
sed 's/, */  /' "$guess" >blanks.csv
sed 's/, */\t/' "$guess" >tabs.csv
sed 's/$/,/' "$guess" >trailing-comma.csv
sed 's/, */\n/' "$guess" >one-per-line.csv
sed 's/$/\r/' "$guess" >crlf.csv
{ printf '\xEF\xBB\xBF'; cat "$guess"; } >bom.csv
sed 's/, */ ,\t /; s/^/ \t/' "$guess" >mixed-separators.csv
awk 'BEGIN { print "" } { print; print "" }' "$guess" >blank-lines.csv
sed 's/$/, 7.5, 8, note/' "$guess" >extra-columns.csv
{ cat "$guess"; printf 'end of guess, not a number\n\x01\xff\n'; } >trailing-text.csv
head -c -1 "$guess" >no-final-newline.csv
# Every value in the Fortran double form with D, and with upper-case E.
awk -F', ' '{ printf "%.16E, %.16E\n", $1, $2 }' "$guess" | sed 's/E/D/g' >d-exponent.csv
awk -F', ' '{ printf "%.16E,%.16E\n", $1, $2 }' "$guess" >e-exponent.csv
{ printf '+1.5 -.5\n5. .5\n1e+2,3E-2\n-0,+0\n1e-320 4.9e-324\n'; tail -n 77 "$guess"; } >number-forms.csv
# Numbers of any length are read whole; a line may have up to 65536 bytes.
{ printf '%0398d.5, 1\n' 0; tail -n 81 "$guess"; } >long-number-400.csv
{ printf '%0401d, 1\n' 0; cat "$guess"; } >long-number-401.csv
{ printf '%s1.0, 2.0\n' "$(printf '%3000s' '')"; tail -n 81 "$guess"; } >long-line.csv

# Rejected files.
: >empty.csv
printf '\xEF\xBB\xBF' >bom-only.csv
head -n 81 "$guess" >short-81.csv
{ head -n 81 "$guess"; echo "1.0"; } >odd-count.csv
head -c 1700 "$guess" >cut-mid-number.csv
sed '5s/,.*/, abc/' "$guess" >word.csv
sed '3s/,/e,/' "$guess" >exponent-without-digits.csv
sed '7s/^[^,]*/1e999/' "$guess" >huge-exponent.csv
sed '7s/, .*/, -1D-999/' "$guess" >tiny-exponent.csv
{ echo "nan, inf"; cat "$guess"; } >nan-inf.csv
{ echo "0x1p3 1"; cat "$guess"; } >hexadecimal.csv
sed 's/, */;/' "$guess" >semicolons.csv
sed 's/\./,/g; s/, 0,/; 0,/' "$guess" | head -n 4 >decimal-comma.csv
{ printf '%s1.0, 2.0\n' "$(printf '%65530s' '')"; tail -n 81 "$guess"; } >line-too-long.csv
{ head -n 10 "$guess"; printf '1.0\x002, 3.0\n'; tail -n 72 "$guess"; } >nul-byte.csv
{ head -n 2 "$guess"; printf '1.0 \x1b[2J\n'; tail -n 80 "$guess"; } >control-bytes.csv
{ head -n 2 "$guess"; printf '\xEF\xBB\xBF'; tail -n 80 "$guess"; } >bom-on-line-3.csv
tr '\n' '\r' <"$guess" >cr-only.csv
{ printf -- '- +\n'; cat "$guess"; } >lone-signs.csv
{ printf -- '1..5, 2\n'; cat "$guess"; } >two-points.csv
{ printf -- '--1, 2\n'; cat "$guess"; } >two-signs.csv
{ printf -- '1e5.5, 2\n'; cat "$guess"; } >point-in-exponent.csv
{ printf -- '.e1, 2\n'; cat "$guess"; } >point-without-digits.csv

# The warm start: a coefficient file and a run record, accepted and broken.
coeff="$top/data/reference/coeff2.csv"
out="$top/tests/fuzz/corpus-warm-start"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
cp "$coeff" coeff2.csv
sed 's/$/\r/' "$coeff" >coeff2-crlf.csv
{ cat "$coeff"; printf '\n \n'; } >coeff2-blank-lines-after.csv
head -n 161 "$coeff" >coeff2-cut.csv
{ cat "$coeff"; echo "1.0"; } >coeff2-line-163.csv
sed '3s/ 0\.[0-9]*/NaN/' "$coeff" >coeff2-nan.csv
sed '161s/ 0\.[0-9]*/-Infinity/' "$coeff" >coeff2-infinity.csv
sed '1s/ 0\.[0-9]*/0x1p-3/' "$coeff" >coeff2-hexadecimal.csv
sed '2s/,[^,]*,$/,/' "$coeff" >coeff2-short-line.csv
printf '{"box": {"kmin": [0.8, 0.8], "kmax": [1.2, 1.2], "zmin": -0.16, "zmax": 0.16}}\n' >run.json
printf '{"box": {"kmin": [1.3, 0.8], "kmax": [1.2, 1.2], "zmin": -0.16, "zmax": 0.16}}\n' >run-box-of-no-width.json
printf '{"box": {"kmin": [0.8, 0.8], "kmax": [1.2, 1.2], "zmin": 0.16, "zmax": 1e400}}\n' >run-overflow.json
printf '{"box": {"kmin": [0.8], "kmax": "1.2"}, "end": {"how": "operator"}}\n' >run-without-bounds.json
