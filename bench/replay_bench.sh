#!/usr/bin/env bash
# bench/replay_bench.sh [SIZE_MB] [ROUNDS] -- quorvane replay on a generated combined log of
# SIZE_MB (1100 when not given) against `wc -l` on the same file, and on its gzip copy
# against `gzip -dc > /dev/null`, each pair measured back to back in every round; also the
# maximum resident size of each replay. The files live in a temporary directory under /tmp
# and are removed at the end. Needs a build of the linux preset.
set -euo pipefail

size=${1:-1100}
rounds=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${QUORVANE_CLI:-$root/build/linux/tools/quorvane/quorvane}
[[ -x $cli ]] || { echo "replay_bench: build the tool first: cmake --build --preset linux --target quorvane_cli" >&2; exit 2; }

work=$(mktemp -d /tmp/quorvane-replay-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "generating a ${size} MB combined log in $work"
python3 "$root/bench/replay_log.py" "$size" access.log
gzip -c access.log > access.log.gz
# [设置] in code page 936: the site over http only, so its https pages show as own traffic.
printf '[\xC9\xE8\xD6\xC3]\r\n\xCA\xDA\xC8\xA8\xC0\xB4\xC2\xB7=http://www.example.com/\r\n\xCE\xC4\xBC\xFE\xC0\xE0\xD0\xCD=.jpg|.png|.gif|.zip\r\n\xD6\xD8\xB6\xA8\xCF\xF2\xB5\xBD=\r\n' > Quorvane.ini
echo "log: $(stat -c %s access.log) bytes, $(wc -l < access.log) lines; gzip copy: $(stat -c %s access.log.gz) bytes"
cat access.log access.log.gz > /dev/null  # both in the page cache

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
# Runs the command and prints "WALL_SECONDS CPU_SECONDS MAX_RSS_KB" (CPU: user + system, all
# threads), so that a loaded machine shows in the gap between the two.
measure() {
  local start end
  start=$(now)
  /usr/bin/time -f '%U %S %M' -o usage "$@" > /dev/null
  end=$(now)
  read -r user system rss < usage
  echo "$(seconds "$start" "$end") $(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }') $rss"
}

printf '%-5s | %-21s %-21s %-11s %7s | %-21s %-21s %-11s %7s\n' round "wc -l: wall (cpu) s" "replay: wall (cpu) s" "ratio" "RSS KB" \
  "gzip -dc: wall (cpu)" "replay .gz: wall (cpu)" "ratio" "RSS KB"
for ((i = 1; i <= rounds; i++)); do
  read -r wc wcCpu _ < <(measure wc -l access.log)
  read -r plain plainCpu plainRss < <(measure "$cli" replay access.log)
  read -r gunzip gunzipCpu _ < <(measure sh -c 'gzip -dc access.log.gz > /dev/null')
  read -r packed packedCpu packedRss < <(measure "$cli" replay access.log.gz)
  printf '%-5s | %-21s %-21s %-11s %7s | %-21s %-21s %-11s %7s\n' "$i" "$wc ($wcCpu)" "$plain ($plainCpu)" \
    "$(ratio "$plain" "$wc") ($(ratio "$plainCpu" "$wcCpu"))" "$plainRss" "$gunzip ($gunzipCpu)" \
    "$packed ($packedCpu)" "$(ratio "$packed" "$gunzip") ($(ratio "$packedCpu" "$gunzipCpu"))" "$packedRss"
  echo "      load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
done
