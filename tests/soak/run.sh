#!/usr/bin/env bash
# The soak: N random runs of the simulated machine under AddressSanitizer
# and UndefinedBehaviorSanitizer, several at once, then a summary of how
# they ended (README.md).
#   bash tests/soak/run.sh N [--from SEED] [--jobs J] [--boot-seconds S]
set -euo pipefail
cd "$(dirname "$0")/../.."
usage() { echo "usage: bash tests/soak/run.sh N [--from SEED] [--jobs J] [--boot-seconds S]" >&2; exit 2; }
[ $# -ge 1 ] && [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ] || usage
count=$1; shift
from=1
jobs=6
seconds=300
while [ $# -gt 0 ]; do
  case "$1" in
    --from) from=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --boot-seconds) seconds=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
[[ "$from" =~ ^[0-9]+$ ]] && [ "$from" -gt 0 ] && [[ "$jobs" =~ ^[0-9]+$ ]] && [ "$jobs" -gt 0 ] || usage

source scripts/configure.sh
bash scripts/deps.sh
configure soak
cmake --build build/soak -j "$jobs" --target soak-run

runs=build/soak/runs/$from-$((from + count - 1))
rm -rf "$runs"
mkdir -p "$runs/out"
start=$(date +%s)
seq "$from" $((from + count - 1)) |
  xargs -P "$jobs" -I{} sh -c '"$1" --seed "$2" --work "$3/work/$2" --boot-seconds "$4" > "$3/out/$2.txt" 2>&1 || true' \
    _ build/soak/tests/soak/soak-run {} "$runs" "$seconds"
elapsed=$(( $(date +%s) - start ))

cat "$runs"/out/*.txt | grep -E '^seed [0-9]+: ' | sort -t' ' -k2 -n > "$runs/results.txt"
echo "== $count runs (seeds $from to $((from + count - 1))) in ${elapsed} s, $jobs at a time"
for outcome in clean crash hang leak "damaged state"; do
  printf '%-14s %s\n' "$outcome" "$(grep -c ": $outcome " "$runs/results.txt" || true)"
done
printf '%-14s %s\n' "no result" $((count - $(wc -l < "$runs/results.txt")))
awk -F'[(,]' '/ \([0-9]+ boots/ { boots += $2; checked += $3; cuts += $4; resets += $5; handovers += $6 }
  END { printf "boots          %d: %d with their pool checked, %d power cuts, %d resets, %d hand-overs\n",
        boots, checked, cuts, resets, handovers }' "$runs/results.txt"
if grep -qv ': clean ' "$runs/results.txt"; then
  echo "== faults, by signature (the runs and reports are in $runs/work/SEED)"
  grep -v ': clean ' "$runs/results.txt" | sed -E 's/^seed ([0-9]+): [^:]*: /\1 /' |
    awk '{ seed = $1; $1 = ""; if (!($0 in first)) { first[$0] = seed; order[++n] = $0 } count[$0]++ }
         END { for (i = 1; i <= n; i++) printf "%5d x  (first: seed %s) %s\n", count[order[i]], first[order[i]], order[i] }'
  exit 1
fi
