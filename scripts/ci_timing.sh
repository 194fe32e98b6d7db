#!/usr/bin/env bash
# Measures what CI's run of the README's test command takes on a fresh machine: a fresh clone of a
# commit in a temporary folder (with ../shared beside it, as CI lays it), its own empty compiler
# cache, pinned to a few cores with taskset. Prints the phases (packages, configure, build, tests),
# the build's peak memory, the ten slowest build steps and the ten slowest tests.
#
# Usage: scripts/ci_timing.sh [--cores 0,1] [--rev HEAD] [--keep] [--out FILE]
#   --cores  the processors to run on (taskset list); default 0,1, a two-core machine
#   --rev    the commit to measure; default HEAD
#   --keep   keep the temporary clone and its build
#   --out    also write the report to FILE
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
cores=0,1
rev=HEAD
keep=0
out=""
while (($#)); do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --rev) rev=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--cores LIST] [--rev REV] [--keep] [--out FILE]" >&2; exit 2 ;;
  esac
done
commit=$(git rev-parse "$rev")
shared=$(cd "$repo/../shared" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vudozor-ci-timing.XXXXXX")
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
ln -s "$shared" "$work/shared"
git clone -q --no-local "$repo" "$work/main"
git -C "$work/main" checkout -q "$commit"
cd "$work/main"

export CCACHE_DIR="$work/ccache" CI=true
mkdir -p "$CCACHE_DIR"
pin=(taskset -c "$cores")
ncores=$("${pin[@]}" nproc)
log="$work/log"
mkdir -p "$log"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }

# The packages: scripts/setup.sh installs what is missing before it configures; with a target that
# does not exist yet it stops right after the installation, so it is timed on its own.
t0=$(now)
sed -n '/^packages=(/,/^)/p' scripts/setup.sh > "$log/packages.sh"
(
  source "$log/packages.sh"
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
) > "$log/packages.log" 2>&1
t1=$(now)

# The rest as scripts/setup.sh and scripts/test.sh run it, one phase at a time.
export CCACHE_MAXSIZE=5G CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
"${pin[@]}" cmake --preset default > "$log/configure.log" 2>&1
t2=$(now)

# The build's memory: the largest single process (time -v) and the sum over all of its processes,
# sampled every half second.
peak_file="$log/peak_sum_kib"
echo 0 > "$peak_file"
setsid "${pin[@]}" /usr/bin/time -v -o "$log/build.time" \
  cmake --build --preset default -j "$ncores" > "$log/build.log" 2>&1 &
build_pid=$!
(
  peak=0
  sid=$(ps -o sid= -p "$build_pid" 2>/dev/null | tr -d ' ')
  while kill -0 "$build_pid" 2>/dev/null; do
    sum=$(ps -o rss= -s "$sid" 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
    ((sum > peak)) && peak=$sum && echo "$peak" > "$peak_file"
    sleep 0.5
  done
) &
sampler=$!
build_rc=0
wait "$build_pid" || build_rc=$?
wait "$sampler" || true
t3=$(now)
if ((build_rc != 0)); then
  tail -40 "$log/build.log"
  echo "ci_timing: the build failed" >&2
  exit 1
fi

test_rc=0
QT_QPA_PLATFORM=offscreen "${pin[@]}" ctest --preset default -j "$ncores" > "$log/test.log" 2>&1 || test_rc=$?
t4=$(now)

report() {
  echo "commit $commit on $ncores cores ($cores), empty compiler cache, $(date -u +%Y-%m-%dT%H:%MZ)"
  printf '%-12s %8s\n' phase seconds
  printf '%-12s %8s\n' packages "$(elapsed "$t0" "$t1")"
  printf '%-12s %8s\n' configure "$(elapsed "$t1" "$t2")"
  printf '%-12s %8s\n' build "$(elapsed "$t2" "$t3")"
  printf '%-12s %8s\n' tests "$(elapsed "$t3" "$t4")"
  printf '%-12s %8s\n' total "$(elapsed "$t0" "$t4")"
  awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { m = $2 }
    END { printf "build processor time: %.0f s user, %.0f s system; largest process %.2f GiB\n", u, s, m / 1048576 }' \
    "$log/build.time"
  awk '{ printf "build peak memory, all processes together: %.2f GiB\n", $1 / 1048576 }' "$peak_file"
  echo "ten slowest build steps (seconds):"
  # (awk rather than head: head leaving early would end the pipeline, and this report, with a
  # broken pipe under pipefail.)
  # .ninja_log: start and end in milliseconds, then the output; a step with several outputs is
  # one line per output with the same times, named here by its first.
  awk -F'\t' 'NR > 1 { k = $1 " " $2; if (!(k in d)) { d[k] = ($2 - $1) / 1000; o[k] = $4 } }
    END { for (k in d) printf "%8.1f  %s\n", d[k], o[k] }' build/.ninja_log | sort -rn | awk 'NR <= 10'
  echo "ten slowest tests (seconds):"
  sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*Passed *\([0-9.]*\) sec.*/\2 \1/p; s/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*\*\*\*.* \([0-9.]*\) sec.*/\2 \1 (failed)/p' \
    "$log/test.log" | sort -rn | awk 'NR <= 10' | awk '{ printf "%8.1f  %s %s\n", $1, $2, $3 }'
  grep -E 'tests passed|tests failed' "$log/test.log" || true
}
if [ -n "$out" ]; then report | tee "$out"; else report; fi
if ((test_rc != 0)); then
  grep -A30 'The following tests FAILED' "$log/test.log" >&2 || true
  exit 1
fi
